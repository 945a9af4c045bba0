#pragma once
// The rig of the main-window tests: the window made from its template with
// every prompt answered by the test, and what stands in for the scoring
// server (a loopback socket, the rehearsal tool of this build).
#include <winsock2.h>
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "model/player_record.h"
#include "platform/trace.h"
#include "ui/win32/kestrelview_dlg.h"
#include "ui/win32/prompts.h"
#include "ui/win32/resource.h"
#include "support/loopback_server.h"
#include "support/player.h"
#include "support/recording_cue.h"
#include "support/temp_dir.h"
#include "win32_support.h"

namespace kv::test {

using win32::CKestrelviewDlg;

inline std::wstring W(std::u16string_view text) { return std::wstring(text.begin(), text.end()); }

class MainWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES | ICC_INTERNET_CLASSES};
    InitCommonControlsEx(&controls);
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  }

  MainWindow() {
    WriteBytes(dir.path() / L"race.csv", Utf16LeFile(u"1,0,Men HS140\n2,1,Ladies HS98\n"));
    window = MakeWindow();
    window->Settings().ResultPath = dir.u16(L"Result.csv");
  }

  std::unique_ptr<CKestrelviewDlg> MakeWindow() {
    return std::make_unique<CKestrelviewDlg>(CKestrelviewDlg::Services{&messages, &files, &cue, &trace},
                                             dir.u16(L"race.csv"));
  }

  // Left hidden: showing a window under Wine costs seconds.
  void SetUp() override { ASSERT_TRUE(window->Create()); }

  HWND Hwnd() const { return window->Window(); }
  HWND Item(int id) const { return GetDlgItem(Hwnd(), id); }
  std::wstring Text(int id) const { return DialogItemText(Hwnd(), id); }
  HWND List() const { return Item(IDC_STANDINGS); }
  int RowCount() const { return ListView_GetItemCount(List()); }
  // Its own visibility; the hidden window around it does not count.
  bool IndicatorShown() const { return (GetWindowLongPtrW(Item(IDC_INDICATOR), GWL_STYLE) & WS_VISIBLE) != 0; }
  std::u16string Cell(int row, int column) const { return window->StandingsCellText(row, column); }

  PlayerRecord& Add(PlayerRecord record) { return window->State().Players.emplace_back(std::move(record)); }

  TempDir dir;
  win32::MessageBoxes messages;
  win32::FileDialogs files;
  RecordingCue cue;
  NullTraceSink trace;
  std::unique_ptr<CKestrelviewDlg> window;
};

// The rehearsal tool of this build in a process of its own, serving on a
// port the system picks.
class Simulator {
 public:
  explicit Simulator(const std::wstring& arguments) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE write = nullptr;
    if (!CreatePipe(&output_, &write, &inherit, 0)) return;
    SetHandleInformation(output_, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = write;
    startup.hStdError = write;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    std::wstring line = L"\"" + W(KV_FEED_SIMULATOR_U16) + L"\" " + arguments;
    PROCESS_INFORMATION info{};
    if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                       &info)) {
      process_ = info.hProcess;
      CloseHandle(info.hThread);
    }
    CloseHandle(write);
  }
  ~Simulator() {
    if (process_ != nullptr) {
      if (WaitForSingleObject(process_, 10000) != WAIT_OBJECT_0) TerminateProcess(process_, 99);
      CloseHandle(process_);
    }
    if (output_ != nullptr) CloseHandle(output_);
  }
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  // The port from its first line; 0 when it printed none (its text is in
  // Output() then).
  int Port() {
    static const std::string kPrefix = "Listening on 127.0.0.1:";
    while (output_ != nullptr && text_.find('\n') == std::string::npos) {
      char chunk[512];
      DWORD n = 0;
      if (!ReadFile(output_, chunk, sizeof chunk, &n, nullptr) || n == 0) break;
      text_.append(chunk, n);
    }
    const size_t at = text_.find(kPrefix);
    return at == std::string::npos ? 0 : std::atoi(text_.c_str() + at + kPrefix.size());
  }
  // Its exit code once it ended by itself; -1 while it runs.
  long ExitCode(int waitMs) {
    DWORD code = 0;
    if (process_ == nullptr || WaitForSingleObject(process_, static_cast<DWORD>(waitMs)) != WAIT_OBJECT_0 ||
        !GetExitCodeProcess(process_, &code)) {
      return -1;
    }
    return static_cast<long>(code);
  }
  const std::string& Output() const { return text_; }

 private:
  HANDLE process_ = nullptr;
  HANDLE output_ = nullptr;
  std::string text_;
};

}  // namespace kv::test

#pragma once
// Helpers for the Windows window tests: a scratch folder, a titler cue that
// records, message pumping, and a way to act on a modal dialog once it is
// open (the test itself is blocked in its modal loop meanwhile).
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/titler_cue.h"

namespace kv::test {

class RecordingCue final : public TitlerCue {
 public:
  void Post(uint32_t hotKeyLParam) override { posts.push_back(hotKeyLParam); }
  std::vector<uint32_t> posts;
};

// A fresh folder under the temporary folder, removed afterwards.
class ScratchDir {
 public:
  ScratchDir() {
    static int counter = 0;
    path_ = std::filesystem::temp_directory_path() /
            (L"kvwin-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter));
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::u16string u16(const std::wstring& name) const {
    const std::wstring full = (path_ / name).wstring();
    return std::u16string(full.begin(), full.end());
  }

 private:
  std::filesystem::path path_;
};

inline void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// FF FE and UTF-16LE code units, "\n" written as CR LF.
inline std::string Utf16LeFile(std::u16string_view text) {
  std::string out = "\xFF\xFE";
  auto put = [&out](char16_t c) {
    out.push_back(static_cast<char>(c & 0xFF));
    out.push_back(static_cast<char>(c >> 8));
  };
  for (char16_t c : text) {
    if (c == u'\n') put(u'\r');
    put(c);
  }
  return out;
}

// Handles messages until done() holds or the time is up; false on time-out.
inline bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
  return true;
}

inline void PumpFor(int milliseconds) {
  PumpUntil([] { return false; }, milliseconds);
}

// The visible dialog of this thread with this caption, if any.
inline HWND FindThreadDialog(const wchar_t* caption) {
  struct Search {
    const wchar_t* caption;
    HWND found;
  } search{caption, nullptr};
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND window, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        wchar_t className[32] = {};
        wchar_t title[128] = {};
        GetClassNameW(window, className, 32);
        GetWindowTextW(window, title, 128);
        if (IsWindowVisible(window) && std::wstring(className) == L"#32770" && std::wstring(title) == s->caption) {
          s->found = window;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Runs action inside the modal loop of the next dialog with this caption
// that opens within the time limit. Call it before opening the dialog.
inline void WhenDialogOpens(const wchar_t* caption, std::function<void(HWND)> action, int timeoutMs = 10000) {
  struct Pending {
    std::wstring caption;
    std::function<void(HWND)> action;
    std::chrono::steady_clock::time_point end;
  };
  static thread_local Pending pending;
  pending = Pending{caption, std::move(action), std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs)};
  SetTimer(nullptr, 0, 20, [](HWND, UINT, UINT_PTR id, DWORD) {
    const HWND dialog = FindThreadDialog(pending.caption.c_str());
    if (dialog == nullptr && std::chrono::steady_clock::now() < pending.end) return;
    KillTimer(nullptr, id);
    auto action = std::move(pending.action);
    pending.action = nullptr;
    if (dialog != nullptr && action) action(dialog);
  });
}

inline std::wstring DialogItemText(HWND dialog, int id) {
  wchar_t text[512] = {};
  GetDlgItemTextW(dialog, id, text, 512);
  return text;
}

// A click as the operator makes it: queued, so the caller's loop runs it.
inline void PostClick(HWND dialog, int id) {
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

}  // namespace kv::test

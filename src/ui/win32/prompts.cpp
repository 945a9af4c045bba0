#include "ui/win32/prompts.h"

#include <cderr.h>
#include <commdlg.h>

#include <string_view>
#include <utility>

#include "ui/win32/win_text.h"

namespace kv::win32 {

namespace {

// Long enough for any path the system accepts.
constexpr size_t kPathBufferLength = 32768;

bool IsFolder(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The folder part of a path, without its last separator; empty without one.
// Not FolderPrefixWindows: that keeps the separator, also cuts after a
// drive's colon and passes over a trailing separator: for "D:\Gone\" it
// gives "D:\", this "D:\Gone".
std::wstring FolderOf(const std::wstring& path) {
  const size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

// The system's box; its result is the button that closed it.
int RunMessageBox(HWND owner, const MessageRequest& request) {
  const std::wstring caption = ToWide(request.caption.empty() ? kAppName : std::u16string_view(request.caption));
  return MessageBoxW(owner, ToWide(request.text).c_str(), caption.c_str(), MessageBoxStyle(request));
}

// The box that MessageBoxW makes is found as it is activated: the first
// dialog window activated on this thread while the hook is set.
thread_local HWND* boxBeingShown = nullptr;

LRESULT CALLBACK CatchMessageBox(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_ACTIVATE && boxBeingShown != nullptr && *boxBeingShown == nullptr) {
    const auto window = reinterpret_cast<HWND>(wParam);
    wchar_t className[16] = {};
    GetClassNameW(window, className, 16);
    if (std::wstring_view(className) == L"#32770") *boxBeingShown = window;
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

}  // namespace

UINT MessageBoxStyle(const MessageRequest& request) {
  // No is the default, as on the Qt side: a stray Enter must not answer.
  if (request.question) return MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2;
  switch (request.icon) {
    case MessageIcon::Error: return MB_OK | MB_ICONERROR;
    case MessageIcon::Warning: return MB_OK | MB_ICONWARNING;
    case MessageIcon::Information: return MB_OK | MB_ICONINFORMATION;
    case MessageIcon::None: break;
  }
  return MB_OK;
}

std::optional<bool> MessageBoxes::TakeAnswer(const MessageRequest& request) {
  history_.push_back(request);
  if (answers_.empty()) return std::nullopt;
  Queued answer = std::move(answers_.front());
  answers_.pop_front();
  if (answer.whileOpen) answer.whileOpen(request);
  return answer.yes;
}

void MessageBoxes::Show(HWND owner, const MessageRequest& request) {
  if (TakeAnswer(request).has_value()) return;
  RunMessageBox(owner, request);
}

void MessageBoxes::ShowNotice(HWND owner, const MessageRequest& request) {
  noticeOpen_ = true;
  if (!TakeAnswer(request).has_value()) {
    HWND* const outer = std::exchange(boxBeingShown, &notice_);
    const HHOOK hook = SetWindowsHookExW(WH_CBT, CatchMessageBox, nullptr, GetCurrentThreadId());
    // Closed by the operator, or by CloseNotice from the box's loop.
    RunMessageBox(owner, request);
    if (hook != nullptr) UnhookWindowsHookEx(hook);
    boxBeingShown = outer;
    notice_ = nullptr;
  }
  noticeOpen_ = false;
}

void MessageBoxes::CloseNotice() {
  if (!std::exchange(noticeOpen_, false)) return;
  ++noticesClosedByCode_;
  if (notice_ != nullptr) EndDialog(notice_, IDOK);
}

bool MessageBoxes::Ask(HWND owner, const MessageRequest& request) {
  if (const std::optional<bool> yes = TakeAnswer(request)) return *yes;
  return RunMessageBox(owner, request) == IDYES;
}

void MessageBoxes::Preanswer(Answer answer) { answers_.push_back(Queued{std::move(answer), false}); }

void MessageBoxes::PreanswerQuestion(bool yes, Answer whileOpen) {
  answers_.push_back(Queued{std::move(whileOpen), yes});
}

FileDialogSetup MakeFileDialogSetup(const FileDialogRequest& request) {
  FileDialogSetup setup;
  // "Name (*.x)|*.x|" becomes the system's pairs of NUL-ended strings, ended
  // by one more NUL (the string's own terminator).
  setup.filter = ToWide(request.Filter);
  for (wchar_t& c : setup.filter) {
    if (c == L'|') c = L'\0';
  }
  if (!setup.filter.empty() && setup.filter.back() != L'\0') setup.filter.push_back(L'\0');

  setup.defaultExtension = ToWide(request.DefaultExtension);
  if (!setup.defaultExtension.empty() && setup.defaultExtension.front() == L'.') setup.defaultExtension.erase(0, 1);

  const std::wstring initial = ToWide(request.InitialPath);
  if (!initial.empty() && IsFolder(initial)) {
    setup.initialDir = initial;
  } else {
    setup.initialFile = initial;
  }

  // The explorer-style dialog; the working folder stays where it was.
  setup.flags = OFN_EXPLORER | OFN_ENABLESIZING | OFN_NOCHANGEDIR;
  if (request.FileMustExist) setup.flags |= OFN_FILEMUSTEXIST;
  if (request.PathMustExist) setup.flags |= OFN_PATHMUSTEXIST;
  if (request.HideReadOnly) setup.flags |= OFN_HIDEREADONLY;
  if (request.OverwritePrompt) setup.flags |= OFN_OVERWRITEPROMPT;
  return setup;
}

std::optional<std::u16string> FileDialogs::Run(HWND owner, const FileDialogRequest& request) {
  history_.push_back(request);
  if (!answers_.empty()) {
    std::optional<std::u16string> answer = std::move(answers_.front());
    answers_.pop_front();
    return answer;
  }

  FileDialogSetup setup = MakeFileDialogSetup(request);
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::wstring file(kPathBufferLength, L'\0');
    if (setup.initialFile.size() < kPathBufferLength) setup.initialFile.copy(file.data(), setup.initialFile.size());

    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = setup.filter.empty() ? nullptr : setup.filter.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = static_cast<DWORD>(file.size());
    ofn.lpstrInitialDir = setup.initialDir.empty() ? nullptr : setup.initialDir.c_str();
    ofn.lpstrDefExt = setup.defaultExtension.empty() ? nullptr : setup.defaultExtension.c_str();
    ofn.Flags = setup.flags;

    const BOOL chosen = request.Mode == FileDialogMode::Save ? GetSaveFileNameW(&ofn) : GetOpenFileNameW(&ofn);
    if (chosen) return ToU16(file.c_str());
    // A stored path the dialog refuses (a stale drive, a bad name) must not
    // lock the operator out: start again from its folder.
    if (CommDlgExtendedError() != FNERR_INVALIDFILENAME || setup.initialFile.empty()) return std::nullopt;
    setup.initialDir = FolderOf(setup.initialFile);
    setup.initialFile.clear();
  }
  return std::nullopt;
}

void FileDialogs::Preanswer(std::optional<std::u16string> answer) { answers_.push_back(std::move(answer)); }

}  // namespace kv::win32

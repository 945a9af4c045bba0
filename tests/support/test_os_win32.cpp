#include <windows.h>

#include "support/test_os.h"

namespace kv::test {

bool RunningAsRoot() { return false; }

std::optional<std::string> RunWithFileSizeLimit(uint64_t, const std::function<std::string()>&) { return std::nullopt; }

struct FileReplacements::Watch {
  HANDLE folder = INVALID_HANDLE_VALUE;
  HANDLE event = nullptr;
  OVERLAPPED overlapped{};
  bool pending = false;
  alignas(DWORD) unsigned char buffer[64 * 1024];

  void Arm() {
    overlapped = {};
    overlapped.hEvent = event;
    pending = ::ReadDirectoryChangesW(folder, buffer, sizeof buffer, FALSE, FILE_NOTIFY_CHANGE_FILE_NAME,
                                      nullptr, &overlapped, nullptr) != FALSE;
  }
};

FileReplacements::FileReplacements(const std::filesystem::path& folder) : watch_(std::make_unique<Watch>()) {
  watch_->folder = ::CreateFileW(folder.c_str(), FILE_LIST_DIRECTORY,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
  watch_->event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (watch_->folder != INVALID_HANDLE_VALUE) watch_->Arm();
}

FileReplacements::~FileReplacements() {
  if (watch_->folder != INVALID_HANDLE_VALUE) {
    if (watch_->pending) {
      ::CancelIoEx(watch_->folder, &watch_->overlapped);
      DWORD ignored = 0;
      ::GetOverlappedResult(watch_->folder, &watch_->overlapped, &ignored, TRUE);
    }
    ::CloseHandle(watch_->folder);
  }
  if (watch_->event != nullptr) ::CloseHandle(watch_->event);
}

// The tool puts files in place by a replacing move only, which Windows
// reports as a new name (or an added file).
int FileReplacements::Take(const std::string& name) {
  const std::filesystem::path wanted(std::u8string(name.begin(), name.end()));
  int count = 0;
  while (watch_->pending) {
    DWORD bytes = 0;
    if (!::GetOverlappedResult(watch_->folder, &watch_->overlapped, &bytes, FALSE)) {
      if (::GetLastError() != ERROR_IO_INCOMPLETE) watch_->pending = false;
      break;
    }
    for (DWORD at = 0; bytes > 0;) {
      const auto* info = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(watch_->buffer + at);
      const std::wstring_view changed(info->FileName, info->FileNameLength / sizeof(wchar_t));
      if ((info->Action == FILE_ACTION_RENAMED_NEW_NAME || info->Action == FILE_ACTION_ADDED) &&
          changed == wanted.native()) {
        ++count;
      }
      if (info->NextEntryOffset == 0) break;
      at += info->NextEntryOffset;
    }
    ::ResetEvent(watch_->event);
    watch_->Arm();
  }
  return count;
}

}  // namespace kv::test

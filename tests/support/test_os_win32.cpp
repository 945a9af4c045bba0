/*
 * Runs the same support calls on Win32 and Winsock. The folder watch keeps one overlapped
 * directory read outstanding: Arm starts it, Take collects finished reads without blocking and
 * arms the next, and the destructor cancels what is left. The server keeps its sockets as intptr_t
 * values and turns them back into SOCKET at each call. Its constructor starts Winsock and its
 * destructor ends it after the sockets are closed.
 */
#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <climits>

#include "support/loopback_server.h"
#include "support/test_os.h"

namespace kv::test {

std::filesystem::path MakeFreshFolder(const std::filesystem::path& base) {
  static std::atomic<unsigned> made{0};
  const std::wstring stem = L"kvtest-" + std::to_wstring(::GetCurrentProcessId()) + L"-";
  for (int attempt = 0; attempt < 1000; ++attempt) {
    // The count goes on across calls, so process 1234 tries kvtest-1234-1, then kvtest-1234-2.
    // CreateDirectoryW fails on an existing name, which makes the test and the creation one step.
    std::filesystem::path candidate = base / (stem + std::to_wstring(++made));
    if (::CreateDirectoryW(candidate.c_str(), nullptr)) return candidate;
    // A folder left by an earlier process of the same id is passed over.
    if (::GetLastError() != ERROR_ALREADY_EXISTS) return {};
  }
  return {};
}

bool RunningAsRoot() { return false; }

std::optional<std::string> RunWithFileSizeLimit(uint64_t, const std::function<std::string()>&) { return std::nullopt; }

// The system writes to buffer and overlapped while a read is pending, so a Watch must stay at one
// address until that read has ended. It is held by unique_ptr for the whole life of its owner.
struct FileReplacements::Watch {
  HANDLE folder = INVALID_HANDLE_VALUE;
  HANDLE event = nullptr;
  OVERLAPPED overlapped{};
  bool pending = false;
  alignas(DWORD) unsigned char buffer[64 * 1024];

  void Arm() {
    overlapped = {};
    overlapped.hEvent = event;
    // The read asks for name changes only, in this folder and not its subfolders; a write to an
    // existing file is not reported.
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
    // Cancelling only asks for the end of the read. The blocking GetOverlappedResult waits until
    // the system has let go of the buffer, which is freed with the Watch.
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
  // Going through u8string reads name as UTF-8, so that it can be compared with the UTF-16 names
  // the system reports.
  const std::filesystem::path wanted(std::u8string(name.begin(), name.end()));
  int count = 0;
  while (watch_->pending) {
    DWORD bytes = 0;
    if (!::GetOverlappedResult(watch_->folder, &watch_->overlapped, &bytes, FALSE)) {
      // ERROR_IO_INCOMPLETE means that nothing has changed yet, and the read stays pending for the
      // next call. After another error pending is cleared, and later calls return 0.
      if (::GetLastError() != ERROR_IO_INCOMPLETE) watch_->pending = false;
      break;
    }
    // A read that completes with no bytes has no records to walk, and only the next read is armed.
    for (DWORD at = 0; bytes > 0;) {
      const auto* info = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(watch_->buffer + at);
      // The name has no terminator and its length is in bytes: 10 bytes are the 5 characters of
      // "a.txt".
      const std::wstring_view changed(info->FileName, info->FileNameLength / sizeof(wchar_t));
      if ((info->Action == FILE_ACTION_RENAMED_NEW_NAME || info->Action == FILE_ACTION_ADDED) &&
          changed == wanted.native()) {
        ++count;
      }
      if (info->NextEntryOffset == 0) break;
      at += info->NextEntryOffset;
    }
    ::ResetEvent(watch_->event);
    // Armed only after the walk, as the new read reuses the same buffer. Changes made in between
    // are kept by the system for the folder handle.
    watch_->Arm();
  }
  return count;
}

namespace {

SOCKET Handle(intptr_t socket) { return static_cast<SOCKET>(socket); }

}  // namespace

// Each server holds a start of Winsock of its own, so that a test needs no
// other.
LoopbackServer::LoopbackServer(Connects connects, int backlog) {
  WSADATA data;
  ::WSAStartup(MAKEWORD(2, 2), &data);
  const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  // INVALID_SOCKET has all bits set, so it becomes -1 here, the value the other methods test for.
  listener_ = static_cast<intptr_t>(s);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
  int length = sizeof address;
  if (::bind(s, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
      (connects == Connects::Refused || ::listen(s, backlog) == 0) &&
      ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port_ = ::ntohs(address.sin_port);
  }
}

LoopbackServer::~LoopbackServer() {
  for (intptr_t peer : peers_) ::closesocket(Handle(peer));
  StopListening();
  ::WSACleanup();
}

LoopbackServer::Peer LoopbackServer::Accept(std::chrono::milliseconds patience) {
  if (listener_ == -1) return {};
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(Handle(listener_), &readable);
  const long ms = static_cast<long>(patience.count());
  // A patience of 2500 ms becomes 2 s and 500000 µs. Winsock ignores the first argument of select.
  timeval timeout{ms / 1000, (ms % 1000) * 1000};
  if (::select(0, &readable, nullptr, nullptr, &timeout) != 1) return {};
  const SOCKET s = ::accept(Handle(listener_), nullptr, nullptr);
  if (s == INVALID_SOCKET) return {};
  peers_.push_back(static_cast<intptr_t>(s));
  return last_ = Peer{static_cast<intptr_t>(s)};
}

bool LoopbackServer::Send(Peer peer, std::string_view bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    // Winsock takes the length as an int, so longer data goes out in pieces of at most INT_MAX
    // bytes.
    const int chunk = static_cast<int>(std::min<size_t>(bytes.size() - sent, INT_MAX));
    const int n = ::send(Handle(peer.socket), bytes.data() + sent, chunk, 0);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

void LoopbackServer::Close(Peer peer) {
  const auto at = std::find(peers_.begin(), peers_.end(), peer.socket);
  if (at == peers_.end()) return;
  // Taken out of the list before it is closed, so that the destructor does not close the handle
  // again.
  peers_.erase(at);
  ::closesocket(Handle(peer.socket));
}

void LoopbackServer::StopListening() {
  if (listener_ != -1) ::closesocket(Handle(listener_));
  listener_ = -1;
}

}  // namespace kv::test

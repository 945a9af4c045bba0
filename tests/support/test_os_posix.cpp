/*
 * Runs the support calls on Linux: a temporary folder, a forked child with a file size limit, an
 * inotify watch on one folder, and a TCP listener on the loopback address. The watch and the
 * listener are opened in their constructors and then drained or polled from the calling thread; no
 * thread is started here. Accepted connections stay in peers_ until Close takes them out, and the
 * destructor closes the rest.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "support/loopback_server.h"
#include "support/test_os.h"

namespace kv::test {

std::filesystem::path MakeFreshFolder(const std::filesystem::path& base) {
  std::string pattern = (base / "kvtest-XXXXXX").string();
  // mkdtemp overwrites the six X's in place, so the pattern must be writable and afterwards holds
  // the name of the folder made.
  if (::mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

bool RunningAsRoot() { return ::geteuid() == 0; }

// The child ignores SIGXFSZ, so a write past the limit fails with EFBIG as
// it would on a full disk, instead of killing the process. Only the child is
// limited; the test process and its output files are not.
std::optional<std::string> RunWithFileSizeLimit(uint64_t maxBytes, const std::function<std::string()>& work) {
  int fds[2];
  if (::pipe(fds) != 0) return std::nullopt;
  // Output still buffered at the fork would exist in both processes, and would appear twice if
  // work flushed it.
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return std::nullopt;
  }
  if (pid == 0) {
    ::close(fds[0]);
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{static_cast<rlim_t>(maxBytes), static_cast<rlim_t>(maxBytes)};
    // _exit leaves out the exit handlers and stream flushes inherited from the test process. Any
    // status but 0 becomes nullopt in the parent.
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(2);
    const std::string out = work();
    size_t done = 0;
    while (done < out.size()) {
      const ssize_t n = ::write(fds[1], out.data() + done, out.size() - done);
      if (n <= 0) ::_exit(3);
      done += static_cast<size_t>(n);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  // The pipe is read to its end before waitpid: a child with more output than the pipe holds would
  // block in write and never exit. The end is seen only because the parent has closed its own copy
  // of the write end.
  std::string out;
  char buffer[4096];
  ssize_t n = 0;
  while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return out;
}

struct FileReplacements::Watch {
  int fd = -1;
};

FileReplacements::FileReplacements(const std::filesystem::path& folder) : watch_(std::make_unique<Watch>()) {
  watch_->fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ::inotify_add_watch(watch_->fd, folder.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE);
}

FileReplacements::~FileReplacements() { ::close(watch_->fd); }

// Each call empties the queue, so events for other names are dropped and cannot be counted by a
// later call.
int FileReplacements::Take(const std::string& name) {
  int count = 0;
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(watch_->fd, buffer, sizeof buffer);
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if (event->len > 0 && name == event->name) ++count;
      // Records vary in length: a 16-byte header with a len of 16 puts the next one 32 bytes on.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  return count;
}

LoopbackServer::LoopbackServer(Connects connects, int backlog) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  listener_ = fd;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // Port 0 lets the system pick a free port, which getsockname reads back. For Refused the port is
  // bound but not listened on, so connects to it fail.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
      (connects == Connects::Refused || ::listen(fd, backlog) == 0) &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port_ = ntohs(address.sin_port);
  }
}

LoopbackServer::~LoopbackServer() {
  for (intptr_t peer : peers_) ::close(static_cast<int>(peer));
  StopListening();
}

LoopbackServer::Peer LoopbackServer::Accept(std::chrono::milliseconds patience) {
  pollfd entry{static_cast<int>(listener_), POLLIN, 0};
  if (listener_ < 0 || ::poll(&entry, 1, static_cast<int>(patience.count())) != 1) return {};
  const int fd = ::accept4(static_cast<int>(listener_), nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return {};
  peers_.push_back(fd);
  return last_ = Peer{fd};
}

bool LoopbackServer::Send(Peer peer, std::string_view bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    // No SIGPIPE from a client that has gone: the test sees false instead.
    const ssize_t n =
        ::send(static_cast<int>(peer.socket), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

void LoopbackServer::Close(Peer peer) {
  const auto at = std::find(peers_.begin(), peers_.end(), peer.socket);
  if (at == peers_.end()) return;
  peers_.erase(at);
  ::close(static_cast<int>(peer.socket));
}

void LoopbackServer::StopListening() {
  if (listener_ >= 0) ::close(static_cast<int>(listener_));
  // The -1 makes a second call, such as the destructor's, do nothing.
  listener_ = -1;
}

}  // namespace kv::test

// Serving clients: the listener, one thread per client, and the client's end
// of the link with its chopped writes and its cut.
#include <algorithm>
#include <cstdio>
#include <thread>
#include <vector>

#include "feed_simulator.h"
#include "platform/server_socket.h"

namespace kv::sim {

// Accepts clients, runs the given session for each on its own thread, and sends bytes through
// Client, which owns the socket and counts what went out. Serve listens, starts the threads and
// joins them all before closing the listener. Client can split its writes into small random
// pieces, and SendOrCut can stop the stream in the middle of a record.
void Say(std::string_view line) {
  std::string text(line);
  text += '\n';
  // One write per line, so that lines of client threads never interleave.
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

std::string OneDecimal(double value) {
  char text[64] = {};
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

// The seed fixes the sequence of piece sizes. SetNoDelay keeps the system from gathering the small
// pieces into larger packets.
Client::Client(SocketHandle fd, bool chop, uint32_t seed) : fd_(fd), chop_(chop), dice_(seed) {
  if (chop_) SetNoDelay(fd_);
}

Client::~Client() { CloseSocket(fd_); }

bool Client::Send(std::string_view bytes) {
  int error = 0;
  if (!chop_) return Account(SendAll(fd_, bytes.data(), bytes.size(), error), bytes.size());
  while (!bytes.empty()) {
    // Gives 1 to 12 bytes, but no more than are left.
    const size_t piece = std::min<size_t>(bytes.size(), 1 + dice_() % 12);
    if (!Account(SendAll(fd_, bytes.data(), piece, error), piece)) return false;
    bytes.remove_prefix(piece);
    // Long enough for the reader to take the piece on its own.
    std::this_thread::sleep_for(std::chrono::microseconds(60));
  }
  return true;
}

// Cuts at the first place at or after cutAt_ that lies inside a record, between '$' and ';', with
// at least one byte after the '$'. With sent_ 100, cutAt_ 104 and "$AB;$CD;", from is 4 and
// "$AB;$C" goes out. False means either a cut or a failed send; cut_ is set only for the cut.
// Scanning starts outside a record, so a call should not begin in the middle of one.
bool Client::SendOrCut(std::string_view bytes) {
  if (cutAt_ < 0 || sent_ + static_cast<int64_t>(bytes.size()) <= cutAt_) return Send(bytes);
  const size_t from = static_cast<size_t>(cutAt_ - sent_);
  bool inRecord = false;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i >= from && inRecord && bytes[i - 1] != '$') {
      Send(bytes.substr(0, i));
      cut_ = true;
      return false;
    }
    if (!inRecord && bytes[i] == '$') {
      inRecord = true;
    } else if (inRecord && bytes[i] == ';') {
      inRecord = false;
    }
  }
  // No record left to cut into here: cut into the next one.
  const bool sent = Send(bytes);
  // Makes from 0 in the next call, if nothing else is sent between.
  cutAt_ = sent_;
  return sent;
}

bool Client::Pause(int milliseconds) { return !AwaitPeerGone(fd_, milliseconds); }

bool Client::Account(bool ok, size_t count) {
  if (!ok) return false;
  sent_ += static_cast<int64_t>(count);
  return true;
}

// Returns 1 only when listening fails; a failed accept ends the loop but still returns 0. With
// rounds 0 the number of clients has no limit.
int Serve(const ServeOptions& options, const char* what, const std::function<void(Client&, int number)>& session,
          const Turns* turns) {
  int error = 0;
  const SocketHandle listener = ListenTcp(options.bind, options.port, error);
  if (listener == kInvalidSocket) {
    if (IsAddressInUse(error)) {
      std::fprintf(stderr,
                   "feed_simulator: port %u on %s is in use: another server (or simulator) holds it. Stop it or "
                   "choose another port with --port.\n",
                   options.port, options.bind.c_str());
    } else {
      std::fprintf(stderr, "feed_simulator: cannot listen on %s:%u: %s\n", options.bind.c_str(), options.port,
                   SocketErrorText(error).c_str());
    }
    return 1;
  }
  // Tests ask for port 0 and read the port the system chose from here.
  Say("Listening on " + options.bind + ":" + std::to_string(LocalPort(listener)) + ": " + what +
      " to each client that connects.");

  std::vector<std::thread> sessions;
  for (int number = 0; options.rounds == 0 || number < options.rounds; ++number) {
    if (turns != nullptr) {
      // With turns, one session must end before the next client is accepted, and over() is asked
      // only after that.
      if (!sessions.empty()) sessions.back().join();
      if (turns->over()) break;
    }
    const SocketHandle fd = AcceptTcp(listener, error);
    if (fd == kInvalidSocket) {
      std::fprintf(stderr, "feed_simulator: accept failed: %s\n", SocketErrorText(error).c_str());
      break;
    }
    if (!options.quiet) {
      Say("Client " + std::to_string(number + 1) + " connected" + (turns ? turns->arrival(number) : "") + ".");
    }
    // fd and number are copied because the loop moves on while the thread runs; options and
    // session may be references since the threads are joined below.
    sessions.emplace_back([&options, &session, fd, number] {
      Client client(fd, options.chop, 0x5EED0000u + static_cast<uint32_t>(number));
      session(client, number);
      if (!options.quiet) {
        Say("Client " + std::to_string(number + 1) + ": done after " + std::to_string(client.Sent()) + " bytes.");
      }
    });
  }
  for (std::thread& thread : sessions) {
    // With turns, earlier threads were already joined in the loop, and joining one twice would
    // throw.
    if (thread.joinable()) thread.join();
  }
  CloseSocket(listener);
  return 0;
}

void AwaitHangUp(Client& client) {
  unsigned char byte[256];
  int error = 0;
  while (ReceiveSome(client.Fd(), byte, sizeof byte, error) > 0) {
  }
}

}  // namespace kv::sim

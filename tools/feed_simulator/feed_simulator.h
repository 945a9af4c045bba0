#pragma once
// What the rehearsal tool's commands share: the operator's output, serving
// clients (play, replay), and the commands themselves.
#include <chrono>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <string_view>

#include "platform/socket.h"

namespace kv::sim {

using Clock = std::chrono::steady_clock;

// Prints one line for the operator and flushes it: whoever reads a pipe (a
// script, a test that ticks "Run2") must see each line when it happens, not
// with the next one.
void Say(std::string_view line);
// Seconds and the like with one decimal ("%.1f").
std::string OneDecimal(double value);

// ---------------------------------------------------------------- serving

struct ServeOptions {
  std::string bind = "127.0.0.1";
  uint16_t port = 25000;
  int rounds = 0;  // clients to serve before ending; 0: no end
  bool chop = false;
  bool quiet = false;
};

// One client's end of the link. Chopped sends go out as random small writes
// (1 to 12 bytes, each on its own), so that the client meets records split
// at any byte.
class Client {
 public:
  Client(SocketHandle fd, bool chop, uint32_t seed);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool Send(std::string_view bytes);

  // Hangs up after the first limit bytes, in the middle of the record that
  // byte is part of.
  void CutAfter(int64_t limit) { cutAt_ = limit; }
  // Sends bytes (whole records) unless the cut falls inside them; then only
  // up to the cut, moved on to the first place inside a record past the
  // dollar sign that opens it.
  bool SendOrCut(std::string_view bytes);
  // Waits milliseconds unless the client hangs up first: false then. 0
  // only looks whether it is still there.
  bool Pause(int milliseconds);
  bool WasCut() const { return cut_; }
  int64_t Sent() const { return sent_; }
  SocketHandle Fd() const { return fd_; }

 private:
  bool Account(bool ok, size_t count);

  SocketHandle fd_;
  bool chop_;
  std::mt19937 dice_;
  int64_t cutAt_ = -1;
  bool cut_ = false;
  int64_t sent_ = 0;
};

// For a competition that goes on from client to client: the next client is
// taken only once the one before has gone (one who connects meanwhile waits
// in the listener's queue), so that sessions never overlap and what they
// hand on needs no lock. Both are asked on the listening thread, between
// sessions.
struct Turns {
  std::function<bool()> over;                      // true: serve no one else
  std::function<std::string(int number)> arrival;  // ends "Client N connected"
};

// Waits for clients and runs session for each on a thread of its own; ends
// after options.rounds clients when that is not 0, or when turns says it is
// over. The session's number counts the clients from 0.
int Serve(const ServeOptions& options, const char* what, const std::function<void(Client&, int number)>& session,
          const Turns* turns = nullptr);

// Waits until the client hangs up (it never sends anything).
void AwaitHangUp(Client& client);

// ---------------------------------------------------------------- commands

struct PlayOptions {
  std::string players = "samples/players.csv";
  int race = 1;
  int kPoint = 125;  // metres
  uint32_t seed = 1;
  int paceMilliseconds = 400;
  int runGapMilliseconds = -1;  // -1: 15 paces
  bool loop = false;
  bool hold = false;
  bool resume = false;  // each client goes on with the competition the last one left
  int64_t cutAt = -1;
  std::string sideFile;
};

int RunPlay(const PlayOptions& options, ServeOptions serve);
int RunRecord(const std::string& from, const std::string& out);
int RunReplay(const std::string& path, double speed, bool asFastAsPossible, const ServeOptions& serve);

}  // namespace kv::sim

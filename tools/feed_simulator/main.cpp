// The rehearsal tool: a stand-in for the scoring server, and a recorder of
// the real one.
//
//   play    plays a seeded two-run competition for one race of a start list
//   record  connects to a scoring server, as Kestrelview does, and stores
//           every block it receives with its time
//   replay  serves such a recording to each client that connects
//
// `feed_simulator --help` and `feed_simulator <command> --help` explain the
// options; README.md describes the recording format.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>

#include "feed_simulator.h"
#include "platform/server_socket.h"

namespace {

using kv::sim::PlayOptions;
using kv::sim::ServeOptions;

// Ties the listening options to the fields of serve. CLI11 keeps references and writes the fields
// during the parse, so serve must outlive the app. The defaults shown in the help are what the
// fields hold at the time of this call.
void AddServeOptions(CLI::App& command, ServeOptions& serve, bool rounds) {
  command.add_option("--port", serve.port, "TCP port to listen on; 0 lets the system choose one (it is printed)")
      ->capture_default_str();
  command.add_option("--bind", serve.bind, "IPv4 address to listen on; 0.0.0.0 for every interface")
      ->capture_default_str();
  if (rounds) {
    command.add_option("--rounds", serve.rounds, "serve this many clients, then end (default: play 1, or until the competition is over with "
                       "--resume; replay no end)");
  }
  command.add_flag("--chop", serve.chop,
                   "send in random small writes of 1 to 12 bytes, so that the client meets records split at any byte");
  command.add_flag("--quiet", serve.quiet, "print only the listening address and errors");
}

}  // namespace

// Declares the options, parses, starts the sockets and hands over to one command, whose result
// becomes the exit code. Options that contradict each other end with 2, a network that cannot be
// started with 1.
int main(int argc, char** argv) {
  CLI::App app{
      "Rehearse a ski-jumping broadcast without the scoring server: play a simulated competition, record a real "
      "scoring feed at the venue, or replay a recording to Kestrelview.\n"
      "Servers listen on 127.0.0.1 unless --bind says otherwise; in Kestrelview set TCP... to that address and port "
      "and tick Watch.",
      "feed_simulator"};
  // Exactly one command must be given. The dispatch at the end relies on this: what is neither
  // record nor replay is play.
  app.require_subcommand(1);
  // Options are "--name" everywhere: on Windows, CLI11 would otherwise read
  // "/name" as an option too, and a path such as /shows/final.kvfeed with it.
  // Set before the sub-commands, which copy it.
  app.allow_windows_style_options(false);

  ServeOptions playServe;
  PlayOptions play;
  CLI::App* playCommand = app.add_subcommand(
      "play",
      "Play a two-run competition for one race of a start list to each client that connects. The same seed gives "
      "the same competition; run 2 is for the best 30 of run 1, in reverse order of rank. Each client gets the "
      "next competition (seed, seed + 1, ...) and is hung up on after it; with --resume, the same one goes on from "
      "where the last client left it.");
  playCommand->add_option("--players", play.players, "start list, as Kestrelview imports it")->capture_default_str();
  playCommand->add_option("--race", play.race, "race of the start list to play")->capture_default_str();
  // The lower bound also keeps zero out of SimulateJump, which divides by the K-point.
  playCommand->add_option("--k-point", play.kPoint,
                          "K-point of the hill in metres: the points per metre follow the table for it, 60 points "
                          "at the K-point (120 from 170 m)")
      ->capture_default_str()
      ->check(CLI::Range(20, 300));
  // Competition n, counted from 0, is played with seed + n: with --seed 7 the clients get 7, 8, 9
  // and so on.
  playCommand->add_option("--seed", play.seed, "seed of the first competition")->capture_default_str();
  // Pauses are multiples of this. At 400, the name is followed by 800 ms, the speed by 1200 and a
  // result list by 1600.
  playCommand->add_option("--pace-ms", play.paceMilliseconds, "time unit between records; 0 plays at top speed")
      ->capture_default_str()
      ->check(CLI::NonNegativeNumber);
  // The check refuses negative numbers, so -1 can only mean that the option was not given; the gap
  // is then 15 paces, 6000 ms at the default pace. An explicit 0 means no gap.
  playCommand->add_option("--run-gap-ms", play.runGapMilliseconds,
                          "pause before run 2, in which the operator ticks Run2 (default 15 paces)")
      ->check(CLI::NonNegativeNumber);
  playCommand->add_flag("--loop", play.loop, "play competition after competition to a client, never hanging up");
  playCommand->add_flag("--hold", play.hold, "keep the connection open after the competition until the client leaves");
  playCommand->add_flag(
      "--resume", play.resume,
      "rehearse a restart of Kestrelview: each client that connects goes on with the same competition from the "
      "start of the jump or result list under way when the last client went, or of the last one sent whole if it "
      "went between two (it may have died before reading it; sent twice, they set the same values). One client "
      "plays at a time; one that connects meanwhile waits. Ends when the competition is over; the side file "
      "tells it once, as if unbroken");
  // Left out, the value stays -1 and nothing is cut. 0 already counts as a limit, since RunPlay
  // tests for 0 or more.
  playCommand->add_option("--cut-at", play.cutAt,
                          "hang up on the first client after this many bytes, in the middle of a record (with "
                          "--resume the next client goes on from the jump or result list cut short)")
      ->check(CLI::NonNegativeNumber);
  playCommand->add_option("--side-file", play.sideFile,
                          "write there what is sent and ranked: the hill, each jump with its figures, the result "
                          "order, when each speed and distance went out");
  // RunPlay turns rounds 0 into 1 unless --loop or --resume is given, so a plain play ends after
  // its first client.
  AddServeOptions(*playCommand, playServe, true);

  std::string from;
  std::string out;
  CLI::App* recordCommand = app.add_subcommand(
      "record",
      "Connect to a scoring server as Kestrelview does and store every block received, with its time, until the "
      "server hangs up or Ctrl-C. The file is text: a header line, then one line per block (see README.md); a "
      "recording cut off mid-way stays readable up to its last whole block.");
  recordCommand->add_option("--from", from, "the scoring server, as IPv4:PORT")->required();
  recordCommand->add_option("--out", out, "the recording to write (replaced if it exists)")->required();

  ServeOptions replayServe;
  replayServe.rounds = 0;
  std::string recording;
  double speed = 1.0;
  bool asFastAsPossible = false;
  CLI::App* replayCommand = app.add_subcommand(
      "replay", "Serve a recording to each client that connects, with its recorded timing (scaled by --speed).");
  replayCommand->add_option("recording", recording, "a file written by record")->required();
  // Kept so that the flag below can name it as its opposite.
  CLI::Option* speedOption =
      replayCommand->add_option("--speed", speed, "2 plays twice as fast, 0.5 at half speed")
          ->capture_default_str()
          ->check(CLI::PositiveNumber);
  // Giving both this and --speed fails in the parse, before anything is served.
  replayCommand->add_flag("--as-fast-as-possible", asFastAsPossible, "send every block at once, without pauses")
      ->excludes(speedOption);
  AddServeOptions(*replayCommand, replayServe, true);

  // Returns from main on --help and on bad options, so the bound variables may be read only below
  // here. The help needs no network.
  CLI11_PARSE(app, argc, argv);

  int error = 0;
  // Has to come before the commands, since each of them opens a socket.
  if (!kv::StartSockets(error)) {
    std::fprintf(stderr, "feed_simulator: cannot use the network: %s\n", kv::SocketErrorText(error).c_str());
    return 1;
  }

  // A sub-command converts to true when it was the one given on the command line.
  if (*recordCommand) return kv::sim::RunRecord(from, out);
  if (*replayCommand) return kv::sim::RunReplay(recording, speed, asFastAsPossible, replayServe);
  // With --loop, RunPlay leaves its loop only once the client has gone, so the wait of --hold
  // would never be reached.
  if (play.loop && play.hold) {
    std::fprintf(stderr, "feed_simulator: --loop never ends a competition for --hold to wait after\n");
    return 2;
  }
  // The resume branch of RunPlay does not look at loop, so without this check --loop would be
  // ignored silently.
  if (play.loop && play.resume) {
    std::fprintf(stderr,
                 "feed_simulator: --resume goes on with one competition, --loop plays one after another: choose "
                 "one\n");
    return 2;
  }
  // playServe is passed by value: RunPlay adjusts the rounds in its own copy.
  return kv::sim::RunPlay(play, playServe);
}

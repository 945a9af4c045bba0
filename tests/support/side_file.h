#pragma once
// The side file of `feed_simulator play --side-file`: what the simulator
// planned, sent and ranked, one tab-separated line each, read back so that
// a test takes its expectations from there and never from the application.
// The simulator writes while a test reads: a line cut short is skipped.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace kv::test {

struct SideJumper {
  int bib = 0;
  int pos = 0;
  std::string name, region, flag, serverName;
};

struct SideJump {
  int run = 0;  // 1 or 2
  int bib = 0;
  std::string speed, distance, wind;
  std::string marks[5];
  std::string points;  // of this jump
  std::string total;   // after this run
  int rank = 0;        // after this run
  // The simulator's own figures ("figures" lines): the struck judges (0 to
  // 4), the counting sum, the wind with its sign; on the hill the leader's
  // bib (0: none) and what it takes to draw level ("" when nothing); once
  // the result is in his rank and the leader then.
  int struckHighest = -1, struckLowest = -1;
  std::string judgesPoints, windText;
  int leaderBefore = 0;
  std::string toBeat, toBeatDistance;
  int rankAfter = 0, leaderAfter = 0;

  bool operator==(const SideJump&) const = default;
};

// A cue the simulator sent: "speed" or "distance", at ms since the epoch.
struct SideSent {
  int run = 0;  // 1 or 2
  std::string kind;
  int bib = 0;
  int64_t ms = 0;
};

struct SideCompetition {
  int64_t bytes = -1;   // the whole competition's
  int64_t run2At = -1;  // bytes before run 2's first
  int kPoint = 0;       // of the hill
  std::string metrePoints, pointsAtK;
  std::vector<SideJumper> jumpers;  // start order
  std::vector<SideJump> jumps;      // in the order jumped, run 1 then run 2
  std::vector<int> order[2];        // final result list of each run, best first; [0]: run 1
  std::vector<SideSent> sent;
  std::vector<int64_t> resumedAt;  // play --resume: where each client after the first began

  // Throws std::out_of_range for a bib not in the start list.
  const SideJumper& Jumper(int bib) const {
    for (const SideJumper& j : jumpers) {
      if (j.bib == bib) return j;
    }
    throw std::out_of_range("no jumper with bib " + std::to_string(bib));
  }
  const SideJump* Find(int run, int bib) const {
    for (const SideJump& j : jumps) {
      if (j.run == run && j.bib == bib) return &j;
    }
    return nullptr;
  }
  std::vector<SideJump> Jumps(int run) const {
    std::vector<SideJump> of;
    for (const SideJump& j : jumps) {
      if (j.run == run) of.push_back(j);
    }
    return of;
  }
};

struct SideFile {
  std::map<int, SideCompetition> competitions;  // by number
  std::vector<int> played;                       // competitions sent whole
  std::vector<int> cut;                          // competitions cut off
  int64_t cutBytes = 0;                          // of the last cut

  // Replaces what was read before; false when the file cannot be opened.
  bool Read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    *this = {};
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();  // written in text mode on Windows
      const std::vector<std::string> f = Split(line);
      if (f.size() < 2 || f[0].empty() || f[0][0] == '#') continue;
      try {
        Add(f);
      } catch (const std::logic_error&) {
        // A number cut short: the rest of the line is still on its way.
      }
    }
    return true;
  }

 private:
  static std::vector<std::string> Split(const std::string& line) {
    std::vector<std::string> fields(1);
    for (char c : line) {
      if (c == '\t') {
        fields.emplace_back();
      } else {
        fields.back() += c;
      }
    }
    return fields;
  }

  void Add(const std::vector<std::string>& f) {
    const int n = std::stoi(f[1]);
    if (f[0] == "competition" && f.size() >= 8) {
      SideCompetition& c = competitions[n];
      c.bytes = std::stoll(f[5]);
      c.run2At = std::stoll(f[7]);
    } else if (f[0] == "jumper" && f.size() >= 8) {
      competitions[n].jumpers.push_back({std::stoi(f[2]), std::stoi(f[3]), f[4], f[5], f[6], f[7]});
    } else if (f[0] == "jump" && f.size() >= 15) {
      SideJump jump;
      jump.run = std::stoi(f[2]);
      jump.bib = std::stoi(f[3]);
      jump.speed = f[4];
      jump.distance = f[5];
      jump.wind = f[6];
      for (int j = 0; j < 5; ++j) jump.marks[j] = f[7 + j];
      jump.points = f[12];
      jump.total = f[13];
      jump.rank = std::stoi(f[14]);
      if (jump.run == 1 || jump.run == 2) competitions[n].jumps.push_back(jump);
    } else if (f[0] == "hill" && f.size() >= 5) {
      SideCompetition& c = competitions[n];
      c.kPoint = std::stoi(f[2]);
      c.metrePoints = f[3];
      c.pointsAtK = f[4];
    } else if (f[0] == "figures" && f.size() >= 13) {
      // Of the jump line just before it.
      std::vector<SideJump>& jumps = competitions[n].jumps;
      if (jumps.empty() || jumps.back().run != std::stoi(f[2]) || jumps.back().bib != std::stoi(f[3])) return;
      SideJump& jump = jumps.back();
      const auto none = [](const std::string& text) { return text == "-" ? std::string() : text; };
      jump.struckHighest = f[4].empty() ? -1 : f[4][0] - 'A';
      jump.struckLowest = f[5].empty() ? -1 : f[5][0] - 'A';
      jump.judgesPoints = f[6];
      jump.windText = f[7];
      jump.leaderBefore = f[8] == "-" ? 0 : std::stoi(f[8]);
      jump.toBeat = none(f[9]);
      jump.toBeatDistance = none(f[10]);
      jump.rankAfter = std::stoi(f[11]);
      jump.leaderAfter = std::stoi(f[12]);
    } else if (f[0] == "order" && f.size() >= 3) {
      const int run = std::stoi(f[2]);
      if (run != 1 && run != 2) return;
      for (size_t i = 3; i < f.size(); ++i) competitions[n].order[run - 1].push_back(std::stoi(f[i]));
    } else if (f[0] == "sent" && f.size() >= 6) {
      competitions[n].sent.push_back({std::stoi(f[2]), f[3], std::stoi(f[4]), std::stoll(f[5])});
    } else if (f[0] == "resumed" && f.size() >= 3) {
      competitions[n].resumedAt.push_back(std::stoll(f[2]));
    } else if (f[0] == "played") {
      played.push_back(n);
    } else if (f[0] == "cut" && f.size() >= 3) {
      cut.push_back(n);
      cutBytes = std::stoll(f[2]);
    }
  }
};

}  // namespace kv::test

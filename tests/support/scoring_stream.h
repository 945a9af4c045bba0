#pragma once
// A realistic scoring stream: every competitor of a race jumps once (bib,
// server name, speed, distance, wind, five judges), and after each jump the
// server sends the result list of everyone who has jumped so far.
#include <algorithm>
#include <cstdio>
#include <list>
#include <string>
#include <vector>

#include "model/player_record.h"
#include "support/player.h"
#include "text/utf.h"

namespace kv::test {

// Server-side names with letters beyond ASCII; the number keeps any name
// from being a prefix of another.
inline std::string StreamName(int index) {
  static const char* const kSurnames[] = {"MÜLLER Jonas",  "ŽELEZNIK Žiga", "WĄSOWICZ Łukasz", "HØYLAND Ørjan",
                                          "KOBAYASHI Rei", "LINDQVIST Åke", "DUPONT Émile",    "NOVÁK Jiří"};
  char number[16];
  std::snprintf(number, sizeof number, " %02d", index + 1);
  return std::string(kSurnames[index % 8]) + number;
}

// Competitors of race raceIndex with bibs 1..count; their TcpName is empty
// until the stream names them.
inline std::list<PlayerRecord> StreamRoster(int count, int raceIndex) {
  std::list<PlayerRecord> players;
  for (int i = 0; i < count; ++i) {
    const std::u16string name = AsciiToUtf16("Jumper " + std::to_string(i + 1));
    players.push_back(Player().Bib(i + 1).Pos(i + 1).Race(raceIndex).Name(name).Region(u"NOR"));
  }
  return players;
}

struct StreamJump {
  int bib;
  std::string speed, distance, wind;
  std::string judges[5];
  std::string points;
  int tenths;
};

inline std::string Tenths(int tenths) {
  char text[16];
  std::snprintf(text, sizeof text, "%d.%d", tenths / 10, tenths % 10);
  return text;
}

inline StreamJump MakeStreamJump(int index) {
  StreamJump j;
  j.bib = index + 1;
  j.speed = Tenths(880 + (index * 13) % 40);
  j.distance = Tenths(1000 + (index * 37) % 300);
  j.wind = Tenths((index * 7) % 50);
  if (index % 3 == 0) j.wind = "-" + j.wind;
  for (int k = 0; k < 5; ++k) j.judges[k] = Tenths(170 + (index * 3 + k * 5) % 30);
  j.tenths = 1000 + (index * 37) % 300 + (index * 11) % 97;
  j.points = Tenths(j.tenths);
  return j;
}

// The records of one jump, closed by "ClearList", as the server frames them.
inline std::string StreamJumpRecords(int index) {
  const StreamJump j = MakeStreamJump(index);
  std::string s;
  s += "$BibCurrent:" + std::to_string(j.bib) + ";\r\n";
  s += "$NameCurrent:" + StreamName(index) + ";\r\n";
  s += "$R1SpeedCurrent:" + j.speed + ";\r\n";
  s += "$R1DistanceCurrent:" + j.distance + ";\r\n";
  s += "$R1WindPointCurrent:" + j.wind + ";\r\n";
  const char judges[] = "ABCDE";
  for (int k = 0; k < 5; ++k) s += std::string("$R1") + judges[k] + "Current:" + j.judges[k] + ";\r\n";
  s += "$ClearList;\r\n";
  return s;
}

// The result list after `jumped` competitors, best first.
inline std::string StreamResultList(int jumped) {
  std::vector<StreamJump> rows;
  for (int i = 0; i < jumped; ++i) rows.push_back(MakeStreamJump(i));
  std::stable_sort(rows.begin(), rows.end(), [](const StreamJump& a, const StreamJump& b) { return a.tenths > b.tenths; });
  std::string s;
  for (size_t r = 0; r < rows.size(); ++r) {
    s += "$Rank:" + std::to_string(r + 1) + ";";
    s += "$Name:" + StreamName(rows[r].bib - 1) + " NOR;";
    s += "$R2Distance:" + rows[r].distance + ";";
    s += "$R3Distance:;";
    s += "$Points:" + rows[r].points + ";\r\n";
  }
  return s;
}

inline std::string CompetitionStream(int competitors) {
  std::string s;
  for (int i = 0; i < competitors; ++i) {
    s += StreamJumpRecords(i);
    s += StreamResultList(i + 1);
  }
  return s;
}

}  // namespace kv::test

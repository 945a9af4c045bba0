// The parser's state between blocks, saved and loaded: a parser that takes
// up another's state goes on exactly as the other would, and bytes that
// are not a state leave a parser as a new connection does.
#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "feed/scoring_stream_parser.h"
#include "platform/trace.h"
#include "support/player.h"
#include "support/scoring_stream.h"

namespace kv::test {
namespace {

constexpr int32_t kRace = 1;
const Selection kRun1{kRace, 0};

// Competitors, who is Current, Last and OnHill, and the parser's state.
struct Picture {
  std::list<PlayerRecord> players;
  int current = -1, last = -1, onHill = -1;
  std::string parser;
  bool operator==(const Picture&) const = default;
};

int PositionOf(const CompetitionState& state, const PlayerRecord* record) {
  int position = 0;
  for (const PlayerRecord& p : state.Players) {
    if (&p == record) return position;
    ++position;
  }
  return -1;
}

Picture Take(const CompetitionState& state, const ScoringStreamParser& parser) {
  return {state.Players, PositionOf(state, state.Current), PositionOf(state, state.Last),
          PositionOf(state, state.OnHill), parser.SaveState()};
}

void Feed(ScoringStreamParser& parser, std::string_view bytes) {
  parser.Feed(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), kRun1);
}

// Three jumps with their result lists, a record longer than the buffer in
// the middle of the second list, and a list cut after a rank.
std::string Stream() {
  std::string s = StreamJumpRecords(0) + StreamResultList(1) + StreamJumpRecords(1);
  s += "$Rank:1;$Name:" + StreamName(1) + ";$Points:" + std::string(1500, '9') + ";";
  s += StreamResultList(2) + StreamJumpRecords(2) + StreamResultList(3) + "$Rank:4;";
  return s;
}

TEST(ParserState, ASecondParserGoesOnFromAnyByteAsTheFirstWould) {
  const std::string stream = Stream();
  NullTraceSink trace;
  CompetitionState whole;
  whole.Players = StreamRoster(3, kRace);
  ScoringStreamParser unbroken(whole, trace);
  Feed(unbroken, stream);
  const Picture expected = Take(whole, unbroken);
  ASSERT_EQ(unbroken.Section(), kResultsSection);
  ASSERT_EQ(unbroken.PendingRank(), 4);

  for (size_t cut = 0; cut <= stream.size(); ++cut) {
    CompetitionState state;
    state.Players = StreamRoster(3, kRace);
    std::string saved;
    {
      ScoringStreamParser first(state, trace);
      Feed(first, std::string_view(stream).substr(0, cut));
      saved = first.SaveState();
    }
    ScoringStreamParser second(state, trace);
    ASSERT_TRUE(second.LoadState(saved)) << "cut at " << cut;
    EXPECT_EQ(second.SaveState(), saved) << "cut at " << cut;
    Feed(second, std::string_view(stream).substr(cut));
    ASSERT_EQ(Take(state, second), expected) << "cut at " << cut;
  }
}

// What a fresh parser holds, in its saved form.
std::string ResetState() {
  CompetitionState state;
  NullTraceSink trace;
  return ScoringStreamParser(state, trace).SaveState();
}

// A parser in a list with a pending rank and half a record.
std::string BusyState(CompetitionState& state, NullTraceSink& trace) {
  ScoringStreamParser parser(state, trace);
  Feed(parser, "$ClearList;$Rank:7;$Name:DOE");
  return parser.SaveState();
}

TEST(ParserState, BytesThatAreNotAStateLoadAsAReset) {
  CompetitionState state;
  NullTraceSink trace;
  const std::string good = BusyState(state, trace);
  const std::string reset = ResetState();
  ASSERT_NE(good, reset);

  auto with = [&good](size_t at, char byte) {
    std::string s = good;
    s[at] = byte;
    return s;
  };
  struct Case {
    const char* name;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"empty", ""},
      {"one byte short", good.substr(0, good.size() - 1)},
      {"one byte more", good + "x"},
      {"head only", good.substr(0, 11)},
      {"unknown version", with(0, 2)},
      {"no such section", with(1, 3)},
      {"no such run", with(2, 2)},
      {"record without its $", with(11, 'x')},
      {"length beyond the bytes", with(7, '\x20')},
      {"length past the buffer", with(8, '\x10')},
      {"negative length", with(10, '\x80')},
      {"text", "$BibCurrent:17;"},
  };
  for (const Case& c : cases) {
    ScoringStreamParser parser(state, trace);
    // A loaded state first, so a failed load shows it leaves nothing behind.
    ASSERT_TRUE(parser.LoadState(good));
    EXPECT_FALSE(parser.LoadState(c.bytes)) << c.name;
    EXPECT_EQ(parser.SaveState(), reset) << c.name;
  }

  // Every single byte flipped: loaded or reset, never anything else.
  for (size_t i = 0; i < good.size(); ++i) {
    for (int bit = 0; bit < 8; ++bit) {
      std::string bytes = good;
      bytes[i] = static_cast<char>(bytes[i] ^ (1 << bit));
      ScoringStreamParser parser(state, trace);
      const bool loaded = parser.LoadState(bytes);
      EXPECT_EQ(parser.SaveState(), loaded ? bytes : reset) << "byte " << i << " bit " << bit;
    }
  }
}

TEST(ParserState, ARecordTooLongStaysDroppedAcrossTheLoad) {
  CompetitionState state;
  state.Players = StreamRoster(1, kRace);
  NullTraceSink trace;
  std::string saved;
  {
    ScoringStreamParser first(state, trace);
    Feed(first, "$BibCurrent:1;$R1SpeedCurrent:" + std::string(1100, '8'));
    ASSERT_EQ(first.RecordLength(), kRecordOverflow);
    saved = first.SaveState();
  }
  ScoringStreamParser second(state, trace);
  ASSERT_TRUE(second.LoadState(saved));
  EXPECT_EQ(second.RecordLength(), kRecordOverflow);
  Feed(second, "88;$R1DistanceCurrent:101.5;");
  EXPECT_EQ(state.Players.front().Speed[0], u"");
  EXPECT_EQ(state.Players.front().Distance[0], u"101.5");
}

}  // namespace
}  // namespace kv::test

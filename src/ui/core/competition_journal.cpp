#include "ui/core/competition_journal.h"

#include <iterator>

#include "feed/scoring_stream_parser.h"
#include "files/project_file.h"
#include "platform/clock.h"
#include "platform/trace.h"
#include "text/format.h"
#include "text/text_file.h"

namespace kv {

namespace {

void PutInt32(std::string& out, int32_t value) {
  const auto bits = static_cast<uint32_t>(value);
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((bits >> shift) & 0xFF));
}

// Reads what the Put functions wrote; false once the payload is too short.
class PayloadReader {
 public:
  explicit PayloadReader(std::string_view bytes) : bytes_(bytes) {}
  bool Int32(int32_t& value) {
    if (bytes_.size() < 4) return false;
    uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) bits |= uint32_t{static_cast<unsigned char>(bytes_[i])} << (8 * i);
    value = static_cast<int32_t>(bits);
    bytes_.remove_prefix(4);
    return true;
  }
  bool Byte(uint8_t& value) {
    if (bytes_.empty()) return false;
    value = static_cast<uint8_t>(bytes_[0]);
    bytes_.remove_prefix(1);
    return true;
  }
  std::string_view Rest() const { return bytes_; }

 private:
  std::string_view bytes_;
};

PlayerRecord* AtPosition(CompetitionState& state, int32_t position) {
  if (position < 0 || static_cast<size_t>(position) >= state.Players.size()) return nullptr;
  return &*std::next(state.Players.begin(), position);
}

bool HasResult(const PlayerRecord& record) {
  for (int run = 0; run < 2; ++run) {
    if (!record.Distance[run].empty() || record.Rank[run] != 0 || record.Points[run] != 0) return true;
  }
  return false;
}

}  // namespace

void BlockPayload(const Selection& selection, const unsigned char* data, size_t count, std::string& out) {
  out.clear();
  out.push_back(selection.race ? 1 : 0);
  PutInt32(out, selection.race.value_or(0));
  out.push_back(static_cast<char>(selection.run));
  out.append(reinterpret_cast<const char*>(data), count);
}

std::string SelectionPayload(int32_t raceItem, bool run2) {
  std::string out;
  PutInt32(out, raceItem);
  out.push_back(run2 ? 1 : 0);
  return out;
}

std::string PlayerEditPayload(int32_t position, const PlayerRecord& record) {
  std::string out;
  PutInt32(out, position);
  // The project line as the project file holds it (it has no line break).
  AppendUtf16FileBytes(out, ProjectLine(record));
  return out;
}

std::string PositionPayload(int32_t position) {
  std::string out;
  PutInt32(out, position);
  return out;
}

int32_t ListPosition(const CompetitionState& state, const PlayerRecord* record) {
  int32_t position = 0;
  for (const PlayerRecord& candidate : state.Players) {
    if (&candidate == record) return position;
    ++position;
  }
  return -1;
}

std::unique_ptr<RebuiltCompetition> RebuildCompetition(const JournalContents& contents,
                                                       const std::vector<RaceInfo>& races) {
  auto rebuilt = std::make_unique<RebuiltCompetition>();
  CompetitionState& state = rebuilt->state;
  state.Races = races;
  state.Players = contents.players;
  state.Current = AtPosition(state, contents.extras.current);
  state.Last = AtPosition(state, contents.extras.last);
  state.OnHill = AtPosition(state, contents.extras.onHill);
  rebuilt->raceItem = contents.extras.raceItem;
  rebuilt->run2 = contents.extras.run2;
  rebuilt->timeMs = contents.lastTimeMs;

  // The live parser's code, without the window: no cue, no box, no file.
  NullTraceSink trace;
  ScoringStreamParser parser(state, trace);
  for (const JournalRecord& record : contents.records) {
    PayloadReader in(record.payload);
    int32_t number = 0;
    uint8_t flag = 0;
    switch (static_cast<JournalKind>(record.kind)) {
      case JournalKind::Block: {
        Selection selection;
        uint8_t run = 0;
        if (!in.Byte(flag) || !in.Int32(number) || !in.Byte(run)) break;
        if (flag != 0) selection.race = number;
        selection.run = run != 0 ? 1 : 0;
        const std::string_view bytes = in.Rest();
        parser.Feed(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), selection);
        break;
      }
      case JournalKind::Selection:
        if (!in.Int32(number) || !in.Byte(flag)) break;
        rebuilt->raceItem = number;
        rebuilt->run2 = flag != 0;
        break;
      case JournalKind::PlayerEdit: {
        PlayerRecord* target = in.Int32(number) ? AtPosition(state, number) : nullptr;
        std::u16string line;
        int error = 0;
        if (target == nullptr || !DecodeUnicodeFile(in.Rest(), line, error)) break;
        PlayerRecord edited;
        if (ParseProjectLine(line, edited)) *target = std::move(edited);
        break;
      }
      case JournalKind::SelectAsCurrent:
        if (PlayerRecord* chosen = in.Int32(number) ? AtPosition(state, number) : nullptr) {
          state.Current = state.Last = state.OnHill = chosen;
        }
        break;
      case JournalKind::ConnectionStart:
      case JournalKind::ConnectionEnd:
        // A record cut by the end of a connection never joins the next one.
        parser.Reset();
        break;
      case JournalKind::Exit:
        break;
    }
  }
  rebuilt->endedCleanly =
      !contents.records.empty() && contents.records.back().kind == static_cast<uint8_t>(JournalKind::Exit);
  rebuilt->competitors = state.Players.size();
  for (const PlayerRecord& record : state.Players) rebuilt->withResults += HasResult(record) ? 1 : 0;
  state.CurrentChanged = false;
  state.StandingsChanged = false;
  return rebuilt;
}

std::u16string RestoreQuestion(const RebuiltCompetition& rebuilt) {
  return Format(u"Kestrelview did not end normally. Restore the competition as it was at %s (%d competitors, %d with "
                u"results)?",
                {LocalTimeOfDay(rebuilt.timeMs / 1000), static_cast<int>(rebuilt.competitors),
                 static_cast<int>(rebuilt.withResults)});
}

}  // namespace kv

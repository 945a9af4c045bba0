/*
 * Lays out the list of kept journals and turns each row into its cell texts. Headings and texts
 * are built apart and matched by position alone, so a column moved in one function has to move in
 * the other.
 */
#include "ui/core/kept_competitions.h"

#include <utility>

#include "text/format.h"

namespace kv {

namespace {

// Writes from the right over zeros: 7 in two digits gives "07". Higher digits that don't fit are
// lost, so 123 gives "23"; zero or less stays all zeros.
void AppendDigits(std::u16string& out, int value, int digits) {
  std::u16string text(static_cast<size_t>(digits), u'0');
  for (int i = digits - 1; i >= 0 && value > 0; --i) {
    text[static_cast<size_t>(i)] = static_cast<char16_t>(u'0' + value % 10);
    value /= 10;
  }
  out += text;
}

// A time the system could not convert leaves year 0: shown as blanks
// rather than as a date that never was.
bool Known(const LocalDateTime& when) { return when.year > 0 && when.year <= 9999 && when.month > 0 && when.day > 0; }

}  // namespace

// The divisions round down and the last column takes the remainder: a width of 333 gives 69, 53,
// 73 and 53, leaving 85.
std::vector<StandingsColumn> KeptCompetitionColumns(int clientWidth) {
  const int w = clientWidth;
  const int date = w * 21 / 100;
  const int time = w * 16 / 100;
  const int competitors = w * 22 / 100;
  const int results = w * 16 / 100;
  return {
      {u"Date", ColumnAlign::Left, date},
      {u"Time", ColumnAlign::Left, time},
      {u"Competitors", ColumnAlign::Center, competitors},
      {u"Results", ColumnAlign::Center, results},
      {u"Ended", ColumnAlign::Left, w - (date + time + competitors + results)},
  };
}

std::u16string CompetitionEndText(CompetitionEnd ended) {
  switch (ended) {
    case CompetitionEnd::Exit: return u"Exit";
    case CompetitionEnd::SetAside: return u"Set aside";
    case CompetitionEnd::Damaged: return u"Damaged";
    case CompetitionEnd::Stopped: return u"Journal stopped";
    // An older version set a journal aside only when it was not restored.
    case CompetitionEnd::Unknown: return u"Set aside";
  }
  // Reached only by a value that is none of the enumerators above.
  return {};
}

std::array<std::u16string, kKeptCompetitionColumnCount> KeptCompetitionTexts(const KeptCompetitionRow& row) {
  std::u16string date;
  std::u16string time;
  // An unknown time blanks both date and time; the counts and the ending are still shown.
  if (Known(row.when)) {
    AppendDigits(date, row.when.year, 4);
    date += u'-';
    AppendDigits(date, row.when.month, 2);
    date += u'-';
    AppendDigits(date, row.when.day, 2);
    AppendDigits(time, row.when.hour, 2);
    time += u':';
    AppendDigits(time, row.when.minute, 2);
    time += u':';
    AppendDigits(time, row.when.second, 2);
  }
  return {std::move(date), std::move(time), Format(u"%d", {row.competitors}), Format(u"%d", {row.withResults}),
          CompetitionEndText(row.ended)};
}

}  // namespace kv

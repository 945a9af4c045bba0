/*
 * Turns a request and a snapshot of the live data into a complete response, without state of its
 * own. RouteLiveRequest settles the method, splits the target at the question mark and leaves the
 * path to RouteGet. For standings and events ChooseList reads race and run through LiveQueryValue
 * and returns a list, nothing or a ready error. Answer gives each response its common headers. An
 * event stream is only marked here, with eventStream and the chosen list; no event is written.
 */
#include "live/live_routes.h"

#include <charconv>

#include "live/live_page.h"
#include "text/hex.h"

namespace kv {

namespace {

constexpr std::string_view kJsonType = "application/json; charset=utf-8";
constexpr std::string_view kHtmlType = "text/html; charset=utf-8";
constexpr std::string_view kEventType = "text/event-stream; charset=utf-8";
// How long a browser may reuse a preflight's answer: the answer never changes.
constexpr std::string_view kPreflightMaxAge = "86400";

// Both normal and error answers pass through here, so a page from another origin can read the
// errors too. An empty type leaves out Content-Type, as the 204 of Preflight needs, having no
// body.
LiveResponse Answer(int status, std::string_view type, std::string body) {
  LiveResponse response;
  response.status = status;
  response.headers = {
      {"Server", "Kestrelview"},
      {"Access-Control-Allow-Origin", "*"},
      {"Cache-Control", "no-store"},
  };
  if (!type.empty()) response.headers.emplace_back("Content-Type", type);
  response.body = std::move(body);
  return response;
}

// A malformed escape stays as it was: it then fails as a value would.
std::string Decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 && HexDigit(text[i + 2]) >= 0) {
      // The digits 4 and 1 give 4 * 16 + 1 = 65, the letter A. The result is one byte, so a UTF-8
      // character arrives as several escapes in a row.
      out += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
      // Skips the two digits; the loop's own step then passes the percent sign.
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Takes the whole text or nothing: "12" gives 12, while "12a", " 12", an empty text and a number
// too large for 32 bits give no value. A minus sign is accepted, so a caller has to check the
// range itself.
std::optional<int32_t> ParseInt(std::string_view text) {
  int32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// The echoed list of a preflight must stay one plain header value: field
// names, commas and blanks only.
bool IsFieldNameList(std::string_view text) {
  // The set has no line break and no colon, so an accepted text cannot start a second header. An
  // empty text is refused too, and Preflight then leaves the header out.
  constexpr std::string_view kAllowed =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!#$%&'*+-.^_`|~, \t";
  return !text.empty() && text.find_first_not_of(kAllowed) == std::string_view::npos;
}

// The list a query names with race and run: none when it names neither (the
// window's list then), else that list or the error answer.
struct ListChoice {
  std::optional<std::pair<int32_t, int>> list = std::nullopt;
  std::optional<LiveResponse> error = std::nullopt;
};

// With race 5 and run 1 selected in the window, "run=2" gives race 5, run 2, and "race=4" gives
// race 4, run 1. Without a selection the run starts as 1, but a race must be named.
ListChoice ChooseList(std::string_view query, const LiveStandings& standings) {
  const auto raceText = LiveQueryValue(query, "race");
  const auto runText = LiveQueryValue(query, "run");
  if (!raceText && !runText) return {};
  // What is left out is the window's.
  bool haveRace = standings.selected.has_value();
  int32_t race = haveRace ? standings.selected->first : 0;
  int run = haveRace ? standings.selected->second : 1;
  if (raceText) {
    const auto parsed = ParseInt(*raceText);
    if (!parsed) return {.error = LiveErrorResponse(400, "race must be a number")};
    race = *parsed;
    haveRace = true;
  }
  if (runText) {
    const auto parsed = ParseInt(*runText);
    if (!parsed || (*parsed != 1 && *parsed != 2)) return {.error = LiveErrorResponse(400, "run must be 1 or 2")};
    run = *parsed;
  }
  // Covers both a race that is neither named nor selected and a pair the standings do not hold, so
  // a list that is returned can be looked up again.
  if (!haveRace || standings.Find(race, run) == nullptr) return {.error = LiveErrorResponse(404, "no such race")};
  return {.list = std::pair{race, run}};
}

LiveResponse Preflight(const LiveRequest& request) {
  LiveResponse response = Answer(204, {}, {});
  response.headers.emplace_back("Access-Control-Allow-Methods", "GET, HEAD");
  if (IsFieldNameList(request.accessControlRequestHeaders)) {
    response.headers.emplace_back("Access-Control-Allow-Headers", request.accessControlRequestHeaders);
  }
  response.headers.emplace_back("Access-Control-Max-Age", kPreflightMaxAge);
  return response;
}

LiveResponse RouteGet(std::string_view path, std::string_view query, const LiveSnapshot& snapshot) {
  // The pages read their own query in the browser.
  if (path == "/" || path == "/index.html") return Answer(200, kHtmlType, LivePageHtml());
  if (path == "/board") return Answer(200, kHtmlType, LiveBoardHtml());
  if (path == "/start") return Answer(200, kHtmlType, LiveStartHtml());
  if (path == "/api/current") return Answer(200, kJsonType, *snapshot.current);
  if (path == "/api/last") return Answer(200, kJsonType, *snapshot.last);
  if (path == "/api/standings" || path == "/api/events") {
    ListChoice choice = ChooseList(query, *snapshot.standings);
    if (choice.error) return std::move(*choice.error);
    if (path == "/api/standings") {
      // Find cannot return null here, as ChooseList has just found the same pair in the same
      // standings.
      const std::string* list = choice.list ? snapshot.standings->Find(choice.list->first, choice.list->second)
                                            : &snapshot.standings->Selected();
      return Answer(200, kJsonType, *list);
    }
    LiveResponse response = Answer(200, kEventType, {});
    // Reverse proxies must pass each event on at once.
    response.headers.emplace_back("X-Accel-Buffering", "no");
    response.eventStream = true;
    // Left empty when the query names neither race nor run, which stands for the window's list.
    response.standings = choice.list;
    return response;
  }
  return LiveErrorResponse(404, "no such address");
}

}  // namespace

std::string_view LiveResponse::Header(std::string_view name) const {
  const auto same = [name](std::string_view other) {
    if (other.size() != name.size()) return false;
    for (size_t i = 0; i < name.size(); ++i) {
      // Header names compare without regard to case, but only A to Z are folded, whatever the
      // locale: "content-type" finds "Content-Type".
      const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
      if (lower(name[i]) != lower(other[i])) return false;
    }
    return true;
  };
  for (const auto& [field, value] : headers) {
    if (same(field)) return value;
  }
  // A missing header and one with an empty value look the same to the caller.
  return {};
}

LiveResponse RouteLiveRequest(const LiveRequest& request, const LiveSnapshot& snapshot) {
  // Comes before the path is looked at, so a preflight gets its 204 for an unknown address as
  // well.
  if (request.method == "OPTIONS") return Preflight(request);
  const bool head = request.method == "HEAD";
  if (!head && request.method != "GET") {
    LiveResponse refused = LiveErrorResponse(405, "only GET and HEAD are served");
    refused.headers.emplace_back("Allow", "GET, HEAD");
    return refused;
  }
  const size_t question = request.target.find('?');
  const std::string_view path = request.target.substr(0, question);
  const std::string_view query =
      question == std::string_view::npos ? std::string_view() : request.target.substr(question + 1);
  LiveResponse response = RouteGet(path, query, snapshot);
  // A HEAD request is routed just like GET and gets the same status and headers; the flag marks
  // that the body is not to be sent.
  response.headOnly = head;
  return response;
}

LiveResponse LiveErrorResponse(int status, std::string_view message) {
  std::string body = R"({"error":")";
  // The message goes into the JSON unescaped, so it must not contain quotes, backslashes or
  // control characters.
  body.append(message).append("\"}");
  LiveResponse response = Answer(status, kJsonType, std::move(body));
  // Busy answers last only until a place is freed; a second is soon enough.
  if (status == 503) response.headers.emplace_back("Retry-After", "1");
  return response;
}

std::optional<std::string> LiveQueryValue(std::string_view query, std::string_view name) {
  while (!query.empty()) {
    const size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    // Moves on before the name is compared, so that the continue below cannot meet the same pair
    // again.
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    const size_t eq = pair.find('=');
    // The query is split before anything is decoded, so an escaped & or = stays part of its name
    // or value. With a repeated name the first one counts.
    if (Decode(pair.substr(0, eq)) != name) continue;
    // A name without "=" gives an empty text, not a missing value, so "?race" reaches ParseInt and
    // ends in a 400.
    return eq == std::string_view::npos ? std::string() : Decode(pair.substr(eq + 1));
  }
  return std::nullopt;
}

}  // namespace kv

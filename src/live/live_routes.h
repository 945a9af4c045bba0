#pragma once
// What the live-data server answers, as plain values: a request in, the
// latest snapshot beside it, an answer out. No sockets here, so every
// address and error can be checked on its own; the connections only carry
// these values over the wire.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "live/live_feed.h"

namespace kv {

struct LiveRequest {
  std::string_view method;  // as sent: "GET", "HEAD", ...
  std::string_view target;  // path and query, as sent
  // The header fields a CORS preflight asks to send; empty when none.
  std::string_view accessControlRequestHeaders;
};

struct LiveResponse {
  int status = 200;
  // Every field but Content-Length, which the writer adds from the body.
  std::vector<std::pair<std::string, std::string>> headers;
  // The body of the GET answer; a HEAD answer sends only its length.
  std::string body;
  bool headOnly = false;
  // A 204 answer carries no Content-Length.
  bool HasContentLength() const { return status != 204 && !eventStream; }

  // The answer is the head of an event stream: no length, the events follow.
  bool eventStream = false;
  // The list of the stream's "standings" event: this race and run, or the
  // window's selection when absent.
  std::optional<std::pair<int32_t, int>> standings;

  // The value of a field, empty when it is absent.
  std::string_view Header(std::string_view name) const;
};

LiveResponse RouteLiveRequest(const LiveRequest& request, const LiveSnapshot& snapshot);

// An error answer with a JSON body {"error": message} and the fields every
// answer carries; 503 tells the client when to try again.
LiveResponse LiveErrorResponse(int status, std::string_view message);

// The value of name in a query string ("a=1&b=%32"), percent-decoded with
// '+' as a space; none when absent. The first of repeated names counts.
std::optional<std::string> LiveQueryValue(std::string_view query, std::string_view name);

}  // namespace kv

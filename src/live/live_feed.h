#pragma once
// The latest state of the competition as JSON texts. The window's thread
// publishes; the server's thread only reads the latest snapshot, which never
// changes once published.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace kv {

// The standings list of every race and run, keyed by RaceIndex and run (1 or 2).
struct LiveStandings {
  std::map<std::pair<int32_t, int>, std::string> lists;
  // The list the window shows; absent when no race is selected.
  std::optional<std::pair<int32_t, int>> selected;

  // The JSON of race and run, nullptr when there is no such race.
  const std::string* Find(int32_t race, int run) const;
  // The window's list, or an empty standings object.
  const std::string& Selected() const;
};

// What happened to a jumper, as a graphic reacts to it: his distance is
// in, his row of the result list is in, the lead changed hands.
enum class LiveMoment { Landed, Result, Leader };
inline constexpr int kLiveMoments = 3;

struct LiveSnapshot {
  // JSON texts: "null" when there is no such jumper.
  std::shared_ptr<const std::string> current;
  std::shared_ptr<const std::string> last;
  std::shared_ptr<const LiveStandings> standings;
  // When each was published, on one counter: a reader sends the topics it
  // has not seen yet in the order they changed. 0 = never published.
  uint64_t currentVersion = 0;
  uint64_t lastVersion = 0;
  uint64_t standingsVersion = 0;
  // The jumper of each moment's latest news (by LiveMoment), sent once
  // when it happens; a client that connects later is not told it again.
  std::array<std::shared_ptr<const std::string>, kLiveMoments> moments;
  std::array<uint64_t, kLiveMoments> momentVersions{};
};

class LiveFeed {
 public:
  LiveFeed();

  // Publish, SetListener and their callers stay on one thread (the window's).
  void PublishCurrent(std::string json);
  void PublishLast(std::string json);
  void PublishStandings(LiveStandings standings);
  void PublishMoment(LiveMoment moment, std::string json);

  // Any thread.
  std::shared_ptr<const LiveSnapshot> Latest() const;

  // Called after every publish on the publishing thread; must not block.
  void SetListener(std::function<void()> listener) { listener_ = std::move(listener); }

 private:
  template <class Change>
  void Publish(Change change);

  mutable std::mutex mutex_;
  std::shared_ptr<const LiveSnapshot> latest_;
  uint64_t version_ = 0;
  std::function<void()> listener_;
};

}  // namespace kv

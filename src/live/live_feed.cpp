/*
 * Keeps the newest state as a snapshot that readers share through one pointer. The public publish
 * methods hand Publish a small change; it copies the latest snapshot, applies the change under a
 * new version, swaps the pointer and calls the listener. The copy shares the texts of the topics
 * that did not change.
 */
#include "live/live_feed.h"

namespace kv {

namespace {

const std::string kNoStandings = R"({"race":null,"raceName":null,"run":null,"changed":null,"rows":[],"startOrder":[],"resultOrder":[]})";

}  // namespace

const std::string* LiveStandings::Find(int32_t race, int run) const {
  const auto it = lists.find({race, run});
  return it == lists.end() ? nullptr : &it->second;
}

const std::string& LiveStandings::Selected() const {
  if (!selected) return kNoStandings;
  // The selection may name a race without a list, since AllStandings sets it unchecked; the empty
  // object stands in then.
  const std::string* list = Find(selected->first, selected->second);
  return list != nullptr ? *list : kNoStandings;
}

// Gives the three states non-null pointers, so readers can dereference them before the first
// publish. The moments stay null at version 0.
LiveFeed::LiveFeed() {
  auto first = std::make_shared<LiveSnapshot>();
  first->current = std::make_shared<const std::string>("null");
  first->last = first->current;
  first->standings = std::make_shared<const LiveStandings>();
  latest_ = std::move(first);
}

template <class Change>
void LiveFeed::Publish(Change change) {
  // Only this thread writes, so the copy made outside the lock is current;
  // readers hold the lock just long enough to copy one pointer.
  auto next = std::make_shared<LiveSnapshot>(*Latest());
  // Counting up first makes the first version 1, so 0 keeps meaning never published.
  change(*next, ++version_);
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    latest_ = std::move(next);
  }
  // Runs after the lock is released: a listener that calls Latest() would otherwise deadlock on
  // mutex_.
  if (listener_) listener_();
}

void LiveFeed::PublishCurrent(std::string json) {
  Publish([&json](LiveSnapshot& s, uint64_t version) {
    s.current = std::make_shared<const std::string>(std::move(json));
    s.currentVersion = version;
  });
}

void LiveFeed::PublishLast(std::string json) {
  Publish([&json](LiveSnapshot& s, uint64_t version) {
    s.last = std::make_shared<const std::string>(std::move(json));
    s.lastVersion = version;
  });
}

void LiveFeed::PublishStandings(LiveStandings standings) {
  Publish([&standings](LiveSnapshot& s, uint64_t version) {
    s.standings = std::make_shared<const LiveStandings>(std::move(standings));
    s.standingsVersion = version;
  });
}

void LiveFeed::PublishMoment(LiveMoment moment, std::string json) {
  Publish([&json, moment](LiveSnapshot& s, uint64_t version) {
    const auto index = static_cast<size_t>(moment);
    s.moments[index] = std::make_shared<const std::string>(std::move(json));
    s.momentVersions[index] = version;
  });
}

std::shared_ptr<const LiveSnapshot> LiveFeed::Latest() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return latest_;
}

}  // namespace kv

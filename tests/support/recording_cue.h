#pragma once
// A titler cue that records what it is asked to post instead of posting it.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/titler_cue.h"

namespace kv::test {

class RecordingCue final : public TitlerCue {
 public:
  std::vector<uint32_t> posts;  // kHotKeyF10, kHotKeyF11, in order
  // Runs at each post once it is recorded: what the titling program would
  // find at that moment.
  std::function<void(uint32_t)> onPost;
  // Whether a window of the titling program "takes" the posts.
  bool titlerRunning = true;

  bool Post(uint32_t hotKeyLParam) override {
    posts.push_back(hotKeyLParam);
    if (onPost) onPost(hotKeyLParam);
    return titlerRunning;
  }

  // The posts by key name: "F10 F11"; "?" for anything else.
  std::string Joined() const {
    std::string all;
    for (uint32_t p : posts) {
      if (!all.empty()) all += ' ';
      all += p == kHotKeyF10 ? "F10" : p == kHotKeyF11 ? "F11" : "?";
    }
    return all;
  }
};

}  // namespace kv::test

#pragma once
// The cue on X11: a synthetic key press and release of F10 or F11 sent to
// the titling program's top-level window. Built only when libxcb is found.
#include <functional>
#include <memory>
#include <string>

#include "platform/titler_cue.h"

namespace kv {

// An empty displayName means $DISPLAY. The connection opens on the first
// Post and is opened again after the X server has gone away; without a
// display every Post does nothing.
std::unique_ptr<TitlerCue> MakeX11TitlerCue(std::string displayName = {});

// For tests: beforeKey runs after every search, right before the key is
// sent, so that a test can change the display in that gap.
std::unique_ptr<TitlerCue> MakeX11TitlerCue(std::string displayName, std::function<void()> beforeKey);

}  // namespace kv

#pragma once
// A thread whose work can wait a little: the journal's writer, which must
// never take a core from the cue's path (the window's thread, the X server,
// the titling program) on a two-core machine.

namespace kv {

// Lets every ordinary thread run before the calling one whenever both are
// ready. Linux: the idle scheduling class, which still runs the thread on
// a busy machine, only last. Elsewhere it does nothing: Windows gives a
// lower-priority thread a core only every few seconds while ordinary ones
// keep the cores busy, and the journal would then stall.
void LetOtherThreadsGoFirst();

}  // namespace kv

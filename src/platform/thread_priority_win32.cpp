#include "platform/thread_priority.h"

namespace kv {

// Left at its priority: see the header.
void LetOtherThreadsGoFirst() {}

}  // namespace kv

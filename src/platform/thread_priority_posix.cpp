#include <pthread.h>
#include <sched.h>

#include "platform/thread_priority.h"

namespace kv {

void LetOtherThreadsGoFirst() {
#ifdef SCHED_IDLE
  // Best effort: a thread that keeps its class only costs the cue a little.
  sched_param param{};
  param.sched_priority = 0;
  pthread_setschedparam(pthread_self(), SCHED_IDLE, &param);
#endif
}

}  // namespace kv

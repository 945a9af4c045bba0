#include <signal.h>

#include <atomic>

#include "platform/interrupt.h"

namespace kv {

namespace {

std::atomic<InterruptHandler> gHandler{nullptr};
static_assert(std::atomic<InterruptHandler>::is_always_lock_free, "read inside a signal handler");

extern "C" void OnSignal(int) {
  if (const InterruptHandler handler = gHandler.load()) handler();
}

}  // namespace

void SetInterruptHandler(InterruptHandler handler) {
  gHandler.store(handler);
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = handler != nullptr ? OnSignal : SIG_DFL;
  // A blocked read goes on after the handler; the handler ends it itself.
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

}  // namespace kv

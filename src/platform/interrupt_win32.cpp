#include <windows.h>

#include <atomic>

#include "platform/interrupt.h"

namespace kv {

namespace {

std::atomic<InterruptHandler> gHandler{nullptr};

BOOL WINAPI OnConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
      if (const InterruptHandler handler = gHandler.load()) {
        handler();
        // Handled: for a closing console the system ends the process once
        // this returns; the others let the tool finish on its own.
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

}  // namespace

void SetInterruptHandler(InterruptHandler handler) {
  gHandler.store(handler);
  // Registered once; with no handler it declines and the default ends the
  // process.
  static const bool registered = SetConsoleCtrlHandler(OnConsoleEvent, TRUE) != FALSE;
  (void)registered;
}

}  // namespace kv

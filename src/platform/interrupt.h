#pragma once
// Ctrl-C for console tools: a tool that must end cleanly (a recorder closing
// its file) asks to be told instead of being ended. POSIX: SIGINT and
// SIGTERM. Windows: the console's Ctrl-C, Ctrl-Break and close events.
namespace kv {

// Runs in a signal handler on POSIX and on a thread of the system's on
// Windows: it may only do what is safe there, such as shutting a socket
// down or setting an atomic flag.
using InterruptHandler = void (*)();

// Installs handler; nullptr gives the system's default back (the process
// ends).
void SetInterruptHandler(InterruptHandler handler);

}  // namespace kv

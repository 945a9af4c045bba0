#pragma once
// The X11 cue's connection to the display (libxcb): opening it, the atoms,
// reading what the server sent without waiting, and the two kinds of round
// trip the cue makes: one batch of questions, and the checked key.
#include <xcb/xcb.h>

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "platform/x11_window_mirror.h"

namespace kv::x11 {

class Connection {
 public:
  // An empty displayName means $DISPLAY.
  explicit Connection(std::string displayName);
  ~Connection() { Close(); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Opens the display unless it is open; false without one. The root's
  // events are selected before anything is asked about it.
  bool Open();
  bool IsOpen() const { return connection_ != nullptr; }
  // True once the server has gone away or broken the connection.
  bool Broken() const { return connection_ != nullptr && xcb_connection_has_error(connection_) != 0; }
  void Close();

  WindowId Root() const { return root_; }

  enum class Reading {
    Queued,   // only what earlier waits have already read from the socket
    Arrived,  // also whatever has arrived since
  };
  // Hands every event to the mirror, without waiting. With before, stops at
  // the first event the server sent after processing that request, and
  // keeps it and the rest for the next call.
  void TakeEvents(Reading reading, WindowMirror& mirror, std::optional<uint32_t> before = {});

  // Asks in one batch for what need lists (and the keyboard map) and waits
  // for all the answers. Events of every window asked about are selected
  // before its questions, so that every change after the answers is
  // reported.
  Answers Ask(const Need& need, bool keyboard);

  struct KeySent {
    uint32_t pressSequence;
    bool refused;  // the server refused the press or the release
  };
  // Sends press and release and waits for both to be processed: the one
  // round trip of a cue. nullopt when the connection broke.
  std::optional<KeySent> SendKey(WindowId window, Keycode keycode);

 private:
  struct Atoms {
    xcb_atom_t clientListStacking = XCB_NONE;
    xcb_atom_t netWmName = XCB_NONE;
    xcb_atom_t utf8String = XCB_NONE;
    xcb_atom_t wmState = XCB_NONE;
  };
  struct PendingWindow;

  bool InternAtoms();
  std::optional<Event> Decode(const xcb_generic_event_t* event) const;
  PendingWindow SendWindowQuestions(WindowId window, Known known);
  WindowAnswer CollectWindowAnswers(const PendingWindow& p);
  std::optional<std::u16string> ReadTitle(const xcb_get_property_reply_t* property) const;

  std::string displayName_;
  xcb_connection_t* connection_ = nullptr;
  WindowId root_ = kNoWindow;
  Atoms atoms_;
  // Events that came after a key, handed over at the next look at the queue.
  std::deque<xcb_generic_event_t*> held_;
};

}  // namespace kv::x11

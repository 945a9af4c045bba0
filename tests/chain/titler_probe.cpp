// Stands in for the titling program in the chain tests: a top-level X
// window titled like it, which notes every key it receives together with
// the bytes of Current.csv at that moment.
//
//   titler_probe LOG CURRENT_CSV
//
// Prints "ready" once the window is mapped; ends when its standard input
// closes. Each key press becomes one line of LOG, flushed at once:
//   <steady clock, ms>\t<F10|F11|keysym N>\t<Current.csv as hex, or "-">
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace {

constexpr xcb_keysym_t kXkF10 = 0xFFC7;
constexpr xcb_keysym_t kXkF11 = 0xFFC8;

std::string KeyName(xcb_connection_t* connection, xcb_keycode_t keycode) {
  std::unique_ptr<xcb_get_keyboard_mapping_reply_t, decltype(&std::free)> mapping(
      xcb_get_keyboard_mapping_reply(connection, xcb_get_keyboard_mapping(connection, keycode, 1), nullptr),
      &std::free);
  const xcb_keysym_t keysym = mapping ? xcb_get_keyboard_mapping_keysyms(mapping.get())[0] : 0;
  if (keysym == kXkF10) return "F10";
  if (keysym == kXkF11) return "F11";
  return "keysym " + std::to_string(keysym);
}

std::string FileAsHex(const char* path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return "-";
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    hex += kHex[c >> 4];
    hex += kHex[c & 15];
  }
  return hex;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: titler_probe LOG CURRENT_CSV\n");
    return 2;
  }
  std::FILE* log = std::fopen(argv[1], "w");
  if (log == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  int screenNumber = 0;
  xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
  if (xcb_connection_has_error(connection) != 0) {
    std::fprintf(stderr, "titler_probe: cannot open the display\n");
    return 1;
  }
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
  for (int i = 0; i < screenNumber; ++i) xcb_screen_next(&screens);
  const xcb_screen_t* screen = screens.data;

  const xcb_window_t window = xcb_generate_id(connection);
  const uint32_t events = XCB_EVENT_MASK_KEY_PRESS;
  xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 10, 10, 200, 100, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_EVENT_MASK, &events);
  const std::string title = "Lumacaptioner - chain probe";
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                      static_cast<uint32_t>(title.size()), title.data());
  xcb_map_window(connection, window);
  std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
  std::printf("ready\n");
  std::fflush(stdout);

  pollfd fds[2] = {{xcb_get_file_descriptor(connection), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
  for (;;) {
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
      if ((event->response_type & 0x7F) == XCB_KEY_PRESS) {
        // The file first: the moment the key arrived is what counts.
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        const std::string current = FileAsHex(argv[2]);
        const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event);
        std::fprintf(log, "%lld\t%s\t%s\n",
                     static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count()),
                     KeyName(connection, key->detail).c_str(), current.c_str());
        std::fflush(log);
      }
      std::free(event);
    }
    if (xcb_connection_has_error(connection) != 0) break;
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents != 0) {
      char byte = 0;
      if (::read(STDIN_FILENO, &byte, 1) <= 0) break;
    }
  }
  xcb_disconnect(connection);
  std::fclose(log);
  return 0;
}

#pragma once
// The application: prepares the common controls and the socket layer, reads
// the settings, runs the main window until "Exit", stores the settings again.
#include <string>

namespace kv::win32 {

class FileDialogs;
class MessageBoxes;

class CKestrelviewApp {
 public:
  // Where the prompts go, where the race list is read from and which
  // registry key holds the settings; the defaults are the real boxes,
  // race.csv beside the executable and the executable's base name.
  struct Options {
    std::u16string raceListPath;
    std::u16string appName;
    MessageBoxes* messages = nullptr;
    FileDialogs* files = nullptr;
    // Where the competition journal is kept; empty keeps none.
    std::u16string journalFolder;
  };

  // The whole life of the tool. Returns the process exit code.
  int InitInstance();
  int InitInstance(const Options& options);
};

}  // namespace kv::win32

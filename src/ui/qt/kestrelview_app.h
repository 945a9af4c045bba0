#pragma once
// The application: reads the settings, runs the main window until "Exit",
// stores the settings again.
#include <QString>
#include <string>

namespace kv::qt {

class FileDialogs;
class MessageBoxes;

class CKestrelviewApp {
 public:
  // Where the window's prompts go and where the race list is read from;
  // the defaults are the real boxes and race.csv beside the executable.
  struct Options {
    std::u16string raceListPath;
    MessageBoxes* messages = nullptr;
    FileDialogs* files = nullptr;
    // Where the competition journal is kept; empty keeps none.
    std::u16string journalFolder;
  };

  // Needs a running QApplication. Returns the process exit code.
  int InitInstance();
  int InitInstance(const Options& options);
};

}  // namespace kv::qt

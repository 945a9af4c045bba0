#include "ui/qt/kestrelview_app.h"

#include <QApplication>
#include <QSettings>
#include <memory>

#include "model/race_list.h"
#include "platform/state_folder.h"
#include "platform/titler_cue.h"
#include "ui/qt/feed_trace.h"
#include "ui/qt/kestrelview_dlg.h"
#include "ui/qt/prompts.h"
#include "ui/qt/qt_text.h"

namespace kv::qt {

int CKestrelviewApp::InitInstance() {
  Options options;
  // The journal's folder is named after the executable, as the settings are.
  options.journalFolder = JournalFolder(ToU16(QCoreApplication::applicationName()));
  return InitInstance(options);
}

int CKestrelviewApp::InitInstance(const Options& options) {
  // The settings live under the organisation and the application name; Qt
  // takes the application name from the executable's base name, so a
  // renamed executable keeps settings of its own.
  QCoreApplication::setOrganizationName(QStringLiteral("Veltrix-Works"));

  MessageBoxes ownMessages;
  FileDialogs ownFiles;
  FeedTraceSink trace;
  const std::unique_ptr<TitlerCue> cue = MakePlatformTitlerCue();

  CKestrelviewDlg::Services services;
  services.messages = options.messages != nullptr ? options.messages : &ownMessages;
  services.files = options.files != nullptr ? options.files : &ownFiles;
  services.cue = cue.get();
  services.trace = &trace;

  auto dialog = std::make_unique<CKestrelviewDlg>(
      services, options.raceListPath.empty() ? DefaultRaceListPath() : options.raceListPath);
  {
    QSettings profile;
    dialog->LoadSettings(profile);
  }
  dialog->Controller().SetJournalFolder(options.journalFolder);
  dialog->DoModal();
  {
    QSettings profile;
    dialog->SaveSettings(profile);
  }
  // Closes the connection without waiting for its receive thread.
  dialog.reset();
  return 0;
}

}  // namespace kv::qt

#include "ui/win32/kestrelview_app.h"

#include <windows.h>
#include <commctrl.h>

#include <memory>

#include "model/race_list.h"
#include "platform/socket.h"
#include "platform/state_folder.h"
#include "platform/titler_cue.h"
#include "platform/trace.h"
#include "ui/win32/dialog_support.h"
#include "ui/win32/kestrelview_dlg.h"
#include "ui/win32/prompts.h"
#include "ui/win32/registry_profile.h"
#include "ui/win32/resource.h"

namespace kv::win32 {

int CKestrelviewApp::InitInstance() {
  Options options;
  // The journal's folder is named after the executable, as the settings are.
  options.journalFolder = JournalFolder(CurrentAppName());
  return InitInstance(options);
}

int CKestrelviewApp::InitInstance(const Options& options) {
  // The list view and the other common controls, and the IP address box,
  // which the standard set leaves out.
  INITCOMMONCONTROLSEX controls{};
  controls.dwSize = sizeof controls;
  controls.dwICC = ICC_WIN95_CLASSES | ICC_INTERNET_CLASSES;
  InitCommonControlsEx(&controls);

  MessageBoxes ownMessages;
  FileDialogs ownFiles;
  MessageBoxes* messages = options.messages != nullptr ? options.messages : &ownMessages;

  int socketError = 0;
  if (!StartSockets(socketError)) {
    messages->Show(nullptr, MessageRequest{LoadResourceString(IDP_SOCKETS_INIT_FAILED), {}, MessageIcon::None});
    return 1;
  }

  const RegistryProfile profile(options.appName.empty() ? CurrentAppName() : options.appName);
  const std::unique_ptr<TraceSink> trace = MakeDebuggerTraceSink();
  const std::unique_ptr<TitlerCue> cue = MakePlatformTitlerCue();

  CKestrelviewDlg::Services services;
  services.messages = messages;
  services.files = options.files != nullptr ? options.files : &ownFiles;
  services.cue = cue.get();
  services.trace = trace.get();

  auto dialog = std::make_unique<CKestrelviewDlg>(
      services, options.raceListPath.empty() ? DefaultRaceListPath() : options.raceListPath);
  dialog->LoadSettings(profile);
  dialog->Controller().SetJournalFolder(options.journalFolder);
  dialog->DoModal();
  dialog->SaveSettings(profile);
  // Closes the connection without waiting for its receive thread.
  dialog.reset();
  return 0;
}

}  // namespace kv::win32

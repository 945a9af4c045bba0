#include "ui/win32/kestrelview_app.h"

#include <winsock2.h>
#include <windows.h>
#include <commctrl.h>

#include <memory>

#include "model/race_list.h"
#include "platform/titler_cue.h"
#include "ui/win32/debug_output_trace.h"
#include "ui/win32/dialog_support.h"
#include "ui/win32/kestrelview_dlg.h"
#include "ui/win32/prompts.h"
#include "ui/win32/registry_profile.h"
#include "ui/win32/resource.h"

namespace kv::win32 {

namespace {

// The socket layer for the life of the tool.
class SocketLayer {
 public:
  SocketLayer() {
    WSADATA data{};
    ready_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }
  ~SocketLayer() {
    if (ready_) WSACleanup();
  }
  SocketLayer(const SocketLayer&) = delete;
  SocketLayer& operator=(const SocketLayer&) = delete;
  bool Ready() const { return ready_; }

 private:
  bool ready_ = false;
};

}  // namespace

int CKestrelviewApp::InitInstance() { return InitInstance(Options()); }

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

  const SocketLayer sockets;
  if (!sockets.Ready()) {
    messages->Show(nullptr, MessageRequest{LoadResourceString(IDP_SOCKETS_INIT_FAILED), {}, MessageIcon::None});
    return 1;
  }

  const RegistryProfile profile(options.appName.empty() ? CurrentAppName() : options.appName);
  DebugOutputTrace trace;
  const std::unique_ptr<TitlerCue> cue = MakePlatformTitlerCue();

  CKestrelviewDlg::Services services;
  services.messages = messages;
  services.files = options.files != nullptr ? options.files : &ownFiles;
  services.cue = cue.get();
  services.trace = &trace;

  auto dialog = std::make_unique<CKestrelviewDlg>(
      services, options.raceListPath.empty() ? DefaultRaceListPath() : options.raceListPath);
  dialog->LoadSettings(profile);
  dialog->DoModal();
  dialog->SaveSettings(profile);
  // Closes the connection without waiting for its receive thread.
  dialog.reset();
  return 0;
}

}  // namespace kv::win32

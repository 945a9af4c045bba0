/*
 * Runs the application and returns its result as exit code.
 */
#include <windows.h>

#include "ui/win32/kestrelview_app.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  kv::win32::CKestrelviewApp app;
  return app.InitInstance();
}

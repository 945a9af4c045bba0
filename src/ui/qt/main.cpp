/*
 * Starts Qt, then runs the application and returns its exit code.
 */
#include <QApplication>

#include "ui/qt/kestrelview_app.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  kv::qt::CKestrelviewApp app;
  return app.InitInstance();
}

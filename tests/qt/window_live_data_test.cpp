// The live-data server switched from the context menu, and where it
// serves.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>
#include <cstdint>
#include <functional>

#include "qt/window_rig.h"
#include "ui/qt/kestrelview_dlg.h"
#include "ui/qt/live_data_dlg.h"
#include "ui/qt/prompts.h"

using kv::test::Harness;

// Live Data... beside About: the dialog switches the server on for this
// computer, and shows where it serves when opened again.
void WindowTest::liveDataFromTheMenuSwitchesTheServerAndShowsWhereItServes() {
  Harness h;
  QVERIFY(h.Start());
  QTcpServer probe;  // a free port, let go again
  QVERIFY(probe.listen(QHostAddress::LocalHost));
  const quint16 port = probe.serverPort();
  // The port has to be free again before the dialog is answered, or the window's own server could
  // not listen on it.
  probe.close();
  // Both handlers are set before the step that opens what they answer: the menu's before the event
  // is sent, the dialog's before trigger(). A check that fails inside a handler leaves only that
  // handler, not the test.
  auto openDialog = [&](std::function<void(kv::qt::CLiveDataDlg*)> answer) {
    kv::test::WhenPopupMenu([&](QMenu* menu) {
      QCOMPARE(menu->actions().at(1)->text(), QString("&Live Data..."));
      kv::test::WhenModal<kv::qt::CLiveDataDlg>(answer);
      menu->actions().at(1)->trigger();
      menu->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), h.window->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(h.window.get(), &event);
  };
  bool answered = false;
  openDialog([&](kv::qt::CLiveDataDlg* dialog) {
    QCOMPARE(dialog->windowTitle(), QString("Live Data"));
    QCOMPARE(dialog->PortEdit()->text(), QString("0"));
    QVERIFY(!dialog->AllowOthersCheck()->isChecked());
    QCOMPARE(dialog->StatusLabel()->text(), QString("Off"));
    dialog->PortEdit()->setText(QString::number(port));
    dialog->OkButton()->click();
    // Set last, so a check that fails in this handler leaves it false and the wait below fails as
    // well.
    answered = true;
  });
  QTRY_VERIFY(answered);
  QCOMPARE(h.Settings().LiveDataPort, int32_t{port});
  QVERIFY(h.window->Controller().Live().Running());

  QTcpSocket client;
  client.connectToHost(QHostAddress::LocalHost, port);
  QVERIFY(client.waitForConnected(5000));
  client.write("GET /api/last HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  QByteArray reply;
  // TCP may hand the reply over in pieces. Each evaluation appends what has come in, and the wait
  // keeps the event loop running until the body, null, ends the text.
  QTRY_VERIFY((reply += client.readAll()).endsWith("null"));
  QVERIFY(reply.startsWith("HTTP/1.1 200 OK"));

  QString status;
  openDialog([&](kv::qt::CLiveDataDlg* dialog) {
    // Copied out, so that the comparison below needs no open dialog.
    status = dialog->StatusLabel()->text();
    dialog->reject();
  });
  QTRY_COMPARE(status, QString("Serving at http://127.0.0.1:%1/").arg(port));
  QVERIFY(h.messages.History().isEmpty());
}

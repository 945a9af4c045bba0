// The dialogs the window opens: About from the context menu, Player Info
// from a double-click on the list, and TCP Settings.
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdint>
#include <iterator>

#include "qt/window_rig.h"
#include "ui/qt/about_dlg.h"
#include "ui/qt/ip_address_edit.h"
#include "ui/qt/kestrelview_dlg.h"
#include "ui/qt/player_info.h"
#include "ui/qt/prompts.h"
#include "ui/qt/tcp_settings_dlg.h"

using kv::PlayerRecord;
using kv::qt::CKestrelviewDlg;
using kv::test::Harness;
using kv::test::Row;

// Opens the window's dialogs the way an operator does, answers each one from a callback while it
// is open, and then checks the state, the settings and the texts in the window. A WhenModal helper
// acts on one window only, so each opening arms a new one, and does so before the click or menu
// action that brings the dialog up.
void WindowTest::aboutFromTheContextMenu() {
  Harness h;
  QVERIFY(h.Start());
  QString version;
  kv::test::WhenPopupMenu([&](QMenu* menu) {
    QCOMPARE(menu->actions().size(), 4);
    QCOMPARE(menu->actions().first()->text(), QString("&About Kestrelview..."));
    QCOMPARE(menu->actions().last()->text(), QString("&Reopen Competition..."));
    kv::test::WhenModal<kv::qt::CAboutDlg>([&](kv::qt::CAboutDlg* about) {
      QCOMPARE(about->windowTitle(), QString("About Kestrelview"));
      // The last label with a text wins, so the version line has to come after any other text
      // among the dialog's labels.
      for (const QLabel* label : about->findChildren<QLabel*>()) {
        if (!label->text().isEmpty()) version = label->text();
      }
      about->findChild<QPushButton*>()->click();
    });
    menu->actions().first()->trigger();
    // trigger() does not close the menu, and a menu still visible after the callback would fail
    // the test as left open.
    menu->close();
  });
  QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), h.window->mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(h.window.get(), &event);
  QTRY_COMPARE(version, QString("Kestrelview, Version 1.0"));
}

// Opens the same row three times. Cancel must drop the edit, OK must store it and refresh the
// list, and selecting as current must also set Current and Last, update the line and write
// Current.csv next to the result path.
void WindowTest::playerInfoCancelOkAndSelectAsCurrent() {
  QTemporaryDir results;
  Harness h;
  QVERIFY(h.Start());
  h.Settings().ResultPath = results.filePath("Result.csv").toStdU16String();
  h.Control<QComboBox>(CKestrelviewDlg::kIdRace)->setCurrentIndex(0);
  // The third record in the state is row 1 of the list: storage order and list order differ.
  PlayerRecord& jakub = *std::next(h.State().Players.begin(), 2);
  PlayerRecord& tomas = h.State().Players.front();
  // Changed behind the list's back: it shows only after a refresh.
  tomas.Points[0] = 1215;

  kv::test::WhenModal<kv::qt::CPlayerInfo>([](kv::qt::CPlayerInfo* dialog) {
    QCOMPARE(dialog->Box(1015)->text(), QString("30"));
    dialog->Box(1016)->setText("Edited Away");
    dialog->CancelButton()->click();
  });
  h.DoubleClickRow(1);
  QCOMPARE(jakub.Name, std::u16string(u"Jakub Wierzba"));
  // Still the old score: the 1215 set above would read 121.5, so Cancel has not refreshed the
  // list.
  QCOMPARE(QString::fromStdU16String(h.window->StandingsCellText(0, 5)), QString("120.5"));

  kv::test::WhenModal<kv::qt::CPlayerInfo>([](kv::qt::CPlayerInfo* dialog) {
    dialog->Box(1037)->setText("1275");
    dialog->OkButton()->click();
  });
  h.DoubleClickRow(1);
  // The box takes tenths: 1275 is stored as typed and shown as 127.5.
  QCOMPARE(jakub.Points[0], 1275);
  QCOMPARE(Row(*h.window, 1).last(), QString("127.5"));
  QCOMPARE(QString::fromStdU16String(h.window->StandingsCellText(0, 5)), QString("121.5"));
  // OK alone makes nobody the current player.
  QVERIFY(h.State().Current == nullptr);

  kv::test::WhenModal<kv::qt::CPlayerInfo>([](kv::qt::CPlayerInfo* dialog) {
    dialog->Box(1021)->setText("91.5");
    dialog->SelectAsCurrentButton()->click();
  });
  h.DoubleClickRow(1);
  QCOMPARE(h.State().Current, &jakub);
  QCOMPARE(h.State().Last, &jakub);
  const QString line = "BIP:30  Speed=91.5/  Distance=/  Score=127.5/240.5";
  QTRY_COMPARE(h.Text(CKestrelviewDlg::kIdCurrentPlayer), line);
  const QString current = results.filePath("Current.csv");
  QVERIFY(QFile::exists(current));
  QFile file(current);
  QVERIFY(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  // The UTF-16 little-endian byte order mark. The decoding below skips these two bytes and halves
  // the rest, since each unit takes two.
  QVERIFY(bytes.startsWith("\xFF\xFE"));
  const QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2),
                                          (bytes.size() - 2) / 2);
  QVERIFY2(text.contains("Jakub Wierzba") && text.contains("91.5"), qPrintable(text));
}

void WindowTest::tcpSettingsShowsAddressAndPortAndOkHandsThemBack() {
  Harness h;
  QVERIFY(h.Start());
  kv::test::WhenModal<kv::qt::CTCPSettingsDlg>([](kv::qt::CTCPSettingsDlg* dialog) {
    QCOMPARE(dialog->AddressEdit()->Address(), uint32_t{0x7F000001});
    QCOMPARE(dialog->PortEdit()->text(), QString("25000"));
    dialog->AddressEdit()->Field(0)->setText("10");
    dialog->AddressEdit()->Field(1)->setText("0");
    dialog->AddressEdit()->Field(2)->setText("0");
    // A cleared field counts as 0, so 10.0.0 and an empty box give 0x0A000000 below. The cleared
    // port becomes 0 in the same way.
    dialog->AddressEdit()->Field(3)->clear();
    dialog->PortEdit()->clear();
    dialog->OkButton()->click();
  });
  h.Click(CKestrelviewDlg::kIdTcpSettings);
  QCOMPARE(h.Settings().ServerIp, uint32_t{0x0A000000});
  QCOMPARE(h.Settings().ServerPort, int32_t{0});
  // Accepting the settings must not start watching.
  QVERIFY(!h.window->Controller().Connection().Watching());
  QVERIFY(h.messages.History().isEmpty());

  kv::test::WhenModal<kv::qt::CTCPSettingsDlg>([](kv::qt::CTCPSettingsDlg* dialog) {
    // Shows the stored 0, not the box as it was left empty. The 4242 typed next is dropped by
    // Cancel.
    QCOMPARE(dialog->AddressEdit()->Field(3)->text(), QString("0"));
    dialog->PortEdit()->setText("4242");
    dialog->CancelButton()->click();
  });
  h.Click(CKestrelviewDlg::kIdTcpSettings);
  QCOMPARE(h.Settings().ServerPort, int32_t{0});
}

// "Hill..." from the window's menu: the K-point of the selected race, kept
// with the settings, with the distance to beat in the live data at once.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QtTest>
#include <memory>

#include "qt/qt_support.h"
#include "support/player.h"
#include "support/recording_cue.h"
#include "ui/qt/hill_dlg.h"
#include "ui/qt/kestrelview_dlg.h"
#include "ui/qt/prompts.h"

using kv::qt::CHillDlg;
using kv::qt::CKestrelviewDlg;

// Drives the hill dialog through the real window: a context menu event opens the popup, its Hill
// action opens the modal dialog, and the checks then read the settings and the controller's live
// data. A second opening shows that the stored value comes back and that an override is kept
// beside it. The answers run as helper callbacks while the menu and the dialog are open, so what
// they find out leaves them through captured locals.
class HillDialogTest : public QObject {
  Q_OBJECT

 private slots:
  void fromTheMenuItSetsTheHillOfTheSelectedRace() {
    kv::qt::MessageBoxes messages;
    kv::qt::FileDialogs files;
    kv::test::RecordingCue cue;
    kv::NullTraceSink trace;
    kv::test::StrayDialogCloser strayDialogs;
    // The services are passed by pointer and declared above the window, so they are destroyed
    // after it.
    CKestrelviewDlg window(CKestrelviewDlg::Services{&messages, &files, &cue, &trace},
                           kv::test::SampleFile("race.csv").toStdU16String());
    QVERIFY(window.InitDialog());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto& players = window.State().Players;
    players.push_back(kv::test::Player().Race(1).Pos(1).Bib(31).Name(u"Tomas Lindqvist").Result(0, 1, 1300));
    players.push_back(kv::test::Player().Race(1).Pos(2).Bib(30).Name(u"Jakub Wierzba"));
    window.Controller().RefreshStandings();

    auto openDialog = [&](std::function<void(CHillDlg*)> answer) {
      kv::test::WhenPopupMenu([&](QMenu* menu) {
        QAction* hill = nullptr;
        for (QAction* action : menu->actions()) {
          if (action->text() == QString("&Hill...")) hill = action;
        }
        QVERIFY(hill != nullptr);
        // Armed before the trigger: a dialog that runs its own event loop would keep trigger()
        // from returning until it is closed. WhenModal takes its own copy of answer.
        kv::test::WhenModal<CHillDlg>(answer);
        hill->trigger();
        menu->close();
      });
      QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), window.mapToGlobal(QPoint(5, 5)));
      QApplication::sendEvent(&window, &event);
    };

    bool answered = false;
    openDialog([&](CHillDlg* dialog) {
      QCOMPARE(dialog->windowTitle(), QString("Hill"));
      QCOMPARE(dialog->KPointEdit()->text(), QString());
      QCOMPARE(dialog->MetrePointsEdit()->text(), QString());
      // A nine and the letter O, not ninety.
      dialog->KPointEdit()->setText("9O");
      dialog->OkButton()->click();
      QVERIFY2(dialog->isVisible(), "a text that is no K-point keeps the dialog open");
      QCOMPARE(dialog->NoteLabel()->text(), QString("The K-point is a whole number of metres from 20 to 300."));
      dialog->KPointEdit()->setText("125");
      QCOMPARE(dialog->NoteLabel()->text(), QString("By the table: 1.8 points per metre, 60 at the K-point"));
      // The picture for the documentation, when asked for.
      if (const QByteArray target = qgetenv("KV_HILL_SCREENSHOT"); !target.isEmpty()) {
        QVERIFY(dialog->grab().save(QString::fromLocal8Bit(target)));
      }
      dialog->OkButton()->click();
      answered = true;
    });
    QTRY_VERIFY(answered);
    // Keyed by race 1. The second number is the override in tenths: an empty box gives 0, and
    // "2.0" below gives 20.
    QVERIFY(window.Settings().Hills == (kv::RaceHills{{1, kv::HillSetting{125, 0}}}));
    QVERIFY(window.Controller().Live().Hills() == window.Settings().Hills);

    // Opened again it shows what is stored; an override is taken.
    QString shown;
    answered = false;
    openDialog([&](CHillDlg* dialog) {
      shown = dialog->KPointEdit()->text();
      dialog->MetrePointsEdit()->setText("2.0");
      dialog->OkButton()->click();
      answered = true;
    });
    QTRY_VERIFY(answered);
    QCOMPARE(shown, QString("125"));
    QVERIFY(window.Settings().Hills == (kv::RaceHills{{1, kv::HillSetting{125, 20}}}));
    // The refused "9O" was reported in the dialog's note, not in a message box.
    QVERIFY(messages.History().isEmpty());
  }
};

QTEST_MAIN(HillDialogTest)
#include "hill_dialog_test.moc"

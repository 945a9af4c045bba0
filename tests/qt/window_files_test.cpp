// The file buttons: Import reads the sample start list through the file
// dialog's filter.
#include <QTableView>
#include <QtTest>

#include "qt/window_rig.h"
#include "ui/qt/kestrelview_dlg.h"
#include "ui/qt/prompts.h"

using kv::qt::CKestrelviewDlg;
using kv::test::Harness;
using kv::test::Row;

// Imports the sample list through the Import button with a file name answered in advance, then
// checks the dialog's filter, the first row shown and the path remembered in the settings.
void WindowTest::importsTheSampleStartList() {
  Harness h;
  QVERIFY(h.window->InitDialog());
  h.files.Preanswer(kv::test::SampleFile("players.csv"));
  h.Click(CKestrelviewDlg::kIdImport);
  // value(0) gives an empty request when there is no message, where first() would need one.
  QVERIFY2(h.messages.History().isEmpty(), qPrintable(h.messages.History().value(0).text));
  QCOMPARE(h.files.History().size(), 1);
  QCOMPARE(h.files.History().first().Filter, std::u16string(u"CSV files (*.csv)|*.csv|"));
  QVERIFY(h.List()->model()->rowCount() > 0);
  QCOMPARE(Row(*h.window, 0).mid(0, 5), QStringList({"1", "0", "31", "Tomas Lindqvist", "SWE"}));
  QCOMPARE(h.Settings().PlayersCsvPath, kv::test::SampleFile("players.csv").toStdU16String());
}

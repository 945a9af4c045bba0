// The Player Info and TCP Settings dialogs, the address box and the layout
// of every dialog.
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

#include "qt/qt_support.h"
#include "support/player.h"
#include "support/recording_cue.h"
#include "ui/qt/about_dlg.h"
#include "ui/qt/ip_address_edit.h"
#include "ui/qt/kestrelview_dlg.h"
#include "ui/qt/player_info.h"
#include "ui/qt/prompts.h"
#include "ui/qt/reopen_competition_dlg.h"
#include "ui/qt/tcp_settings_dlg.h"

using kv::PlayerRecord;
using kv::qt::CPlayerInfo;
using kv::qt::CTCPSettingsDlg;

namespace {

// Every field distinct, so a box wired to the wrong field shows.
PlayerRecord FullRecord() {
  // Built anew on each call, so a test can change one copy and compare it with a fresh one. Jump()
  // takes the round, speed, distance and wind; Result() takes the round, rank and points.
  return kv::test::Player()
      .Bib(17)
      .Region(u"NOR")
      .Flag(u"nor.png")
      .Name(u"Lars Aamodt")
      .Woman(1)
      .Race(3)
      .Pos(-4)
      .TcpName(u"AAMODT Lars")
      .Jump(0, u"92.5", u"131.5", u"-2.4")
      .Jump(1, u"93.1", u"128.0", u"1.3")
      .Result(0, 5, 1234)
      .Result(1, 2, 2468)
      .Judges(0, {u"15.5", u"16.5", u"17.5", u"18.5", u"19.5"})
      .Judges(1, {u"25.5", u"26.5", u"27.5", u"28.5", u"29.5"});
}

QString BoxText(const CPlayerInfo& dialog, int id) { return dialog.Box(id)->text(); }

}  // namespace

class DialogsTest : public QObject {
  Q_OBJECT

 private slots:
  // The boxes of the two rounds alternate. A judge's box is 1025 + 2 * judge + round, counted from
  // zero: the fifth judge in the second round is 1025 + 8 + 1 = 1034. The points break the pattern
  // with 1037 and 1039.
  void playerInfoShowsEveryFieldInItsBox() {
    PlayerRecord record = FullRecord();
    PlayerRecord edited;
    CPlayerInfo dialog(record, edited);
    const std::pair<int, QString> expected[] = {
        {1015, "17"},       {1016, "Lars Aamodt"}, {1017, "NOR"},   {1018, "nor.png"}, {1019, "-4"},
        {1020, "AAMODT Lars"}, {1021, "92.5"},     {1022, "93.1"},  {1023, "131.5"},   {1024, "128.0"},
        {1025, "15.5"},     {1026, "25.5"},        {1027, "16.5"},  {1028, "26.5"},    {1033, "19.5"},
        {1034, "29.5"},     {1035, "5"},           {1036, "2"},     {1037, "1234"},    {1039, "2468"},
    };
    for (const auto& [id, text] : expected) QCOMPARE(BoxText(dialog, id), text);
  }

  // The dialog shows its first record and writes to its second. Comparing the whole result with a
  // full record that has just the five edits applied also catches a field that was lost or changed
  // by mistake.
  void playerInfoOkStoresTheBoxes() {
    PlayerRecord record = FullRecord();
    PlayerRecord edited;
    CPlayerInfo dialog(record, edited);
    dialog.Box(1037)->setText("1250");
    // An emptied number box is stored as 0, hence the Bip of 0 expected below.
    dialog.Box(1015)->clear();
    dialog.Box(1016)->setText(QString::fromUtf8("Łukasz Żyła"));
    // Fourth judge, second round: 1025 + 2 * 3 + 1 = 1032, which is Referee[1][3].
    dialog.Box(1032)->setText("18.0");
    dialog.Box(1036)->setText("3");
    QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);

    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(!dialog.SelectAsCurrent());
    PlayerRecord expected = FullRecord();
    expected.Points[0] = 1250;
    expected.Bip = 0;
    expected.Name = u"Łukasz Żyła";
    expected.Referee[1][3] = u"18.0";
    expected.Rank[1] = 3;
    // Woman, Race and Wind are not in the dialog and keep their values.
    QVERIFY(edited == expected);
    QVERIFY(record == FullRecord());
  }

  // Reading skips leading blanks, takes one sign and stops at the first character that is not a
  // digit: "123.4" gives 123 and "12 pts" gives 12. With no digits at the start the value is 0.
  void playerInfoNumberBoxesReadTheLeadingWholeNumber_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");
    QTest::newRow("decimal") << "123.4" << 123;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("no number") << "abc" << 0;
    QTest::newRow("negative") << "-42" << -42;
    QTest::newRow("blanks and sign") << "  +7" << 7;
    QTest::newRow("trailing text") << "12 pts" << 12;
  }
  void playerInfoNumberBoxesReadTheLeadingWholeNumber() {
    QFETCH(QString, text);
    QFETCH(int, value);
    PlayerRecord record = FullRecord();
    PlayerRecord edited;
    CPlayerInfo dialog(record, edited);
    // The score boxes take any text, so every form can be typed there.
    dialog.Box(1039)->setText(text);
    dialog.accept();
    QCOMPARE(edited.Points[1], value);
  }

  // The text is typed key by key because setText() does not apply a line edit's input check. The
  // "a" and the "." are refused one at a time and the digits around them stay, which leaves 425.
  void playerInfoNumberBoxesTakeDigitsOnly() {
    PlayerRecord record = FullRecord();
    PlayerRecord edited;
    CPlayerInfo dialog(record, edited);
    QLineEdit* bib = dialog.Box(1015);
    bib->clear();
    QTest::keyClicks(bib, "4a2.5");
    QCOMPARE(bib->text(), QString("425"));
  }

  void playerInfoEnterAnswersTheFocusedButton() {
    // Enter in a box is OK; Enter on a focused Cancel must not save.
    const PlayerRecord shown = FullRecord();
    PlayerRecord edited;
    CPlayerInfo okDialog(shown, edited);
    okDialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&okDialog));
    okDialog.Box(1016)->setText("Edited");
    QTest::keyClick(okDialog.Box(1016), Qt::Key_Return);
    QCOMPARE(okDialog.result(), int(QDialog::Accepted));
    QVERIFY(edited.Name == u"Edited");

    // A separate target for the second dialog, since the first one has been filled by OK. The name
    // is edited here too, so a wrong save would leave "Edited" in it.
    PlayerRecord kept;
    CPlayerInfo cancelDialog(shown, kept);
    cancelDialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&cancelDialog));
    cancelDialog.Box(1016)->setText("Edited");
    QTest::keyClick(cancelDialog.CancelButton(), Qt::Key_Return);
    QCOMPARE(cancelDialog.result(), int(QDialog::Rejected));
    QVERIFY(kept == PlayerRecord{});
  }

  void playerInfoCancelLeavesTheRecord() {
    PlayerRecord record = FullRecord();
    PlayerRecord edited;
    CPlayerInfo dialog(record, edited);
    dialog.Box(1016)->setText("Someone Else");
    dialog.Box(1037)->setText("1");
    QTest::mouseClick(dialog.CancelButton(), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(record == FullRecord());
    // After Cancel the target is still a default record; it has not even received a copy of the
    // values shown.
    QVERIFY(edited == PlayerRecord{});
  }

  // This button closes the dialog with the same Accepted result as OK. A caller can tell the two
  // apart only by SelectAsCurrent(), which the OK test above expects to be false.
  void playerInfoSelectAsCurrentAlsoStores() {
    PlayerRecord record = FullRecord();
    PlayerRecord edited;
    CPlayerInfo dialog(record, edited);
    dialog.Box(1021)->setText("94.0");
    QTest::mouseClick(dialog.SelectAsCurrentButton(), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(dialog.SelectAsCurrent());
    QCOMPARE(edited.Speed[0], std::u16string(u"94.0"));
    QCOMPARE(record.Speed[0], FullRecord().Speed[0]);
  }

  void tcpSettingsShowsTheValues() {
    CTCPSettingsDlg dialog(0x7F000001, 25000, true);
    QCOMPARE(dialog.PortEdit()->text(), QString("25000"));
    QVERIFY(dialog.ReconnectBox()->isChecked());
    QCOMPARE(dialog.ReconnectBox()->text(), QString("Reconnect automatically"));
    // The highest byte goes in the leftmost field: 0x7F000001 is split into 127, 0, 0 and 1.
    const QString fields[] = {"127", "0", "0", "1"};
    for (int i = 0; i < 4; ++i) QCOMPARE(dialog.AddressEdit()->Field(i)->text(), fields[i]);
  }

  void tcpSettingsOkReadsBlankFieldsAndEmptyPortAsZero() {
    CTCPSettingsDlg dialog(0x7F000001, 25000, false);
    dialog.show();
    // focusWidget() is null while no window of the application is active, so the typing below has
    // to wait for activation.
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    kv::qt::IpAddressEdit* address = dialog.AddressEdit();
    for (int i = 0; i < 4; ++i) address->Field(i)->clear();
    // The operator types "10.0.0" and leaves the last field blank.
    address->Field(0)->setFocus();
    // The focused field is looked up again for each key because a dot moves the focus on. "10"
    // lands in field 0, the zeros in fields 1 and 2, and with only two dots field 3 is never
    // reached.
    for (const char key : QByteArray("10.0.0")) QTest::keyClick(QApplication::focusWidget(), key);
    QCOMPARE(address->Field(2)->text(), QString("0"));
    QVERIFY(address->Field(3)->text().isEmpty());
    dialog.PortEdit()->clear();
    QTest::mouseClick(dialog.ReconnectBox(), Qt::LeftButton);
    QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);

    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // The blank last field counts as 0, so 10.0.0.blank becomes 0x0A000000.
    QCOMPARE(dialog.Address(), uint32_t{0x0A000000});
    QCOMPARE(dialog.Port(), int32_t{0});
    QVERIFY(dialog.Reconnect());
  }

  // Each row gives the keys typed, the text left in the box and the port read from it. Letters and
  // signs never get into the box, so "-5" reads as 5. A number too large for an int passes the box
  // and is held at 2147483647 when read.
  void tcpSettingsPortReadsByAtoiRules_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("port");
    QTest::newRow("digits") << "8080" << "8080" << 8080;
    QTest::newRow("letters are refused") << "25a001" << "25001" << 25001;
    QTest::newRow("sign is refused") << "-5" << "5" << 5;
    QTest::newRow("above the int range") << "99999999999" << "99999999999" << 2147483647;
  }
  void tcpSettingsPortReadsByAtoiRules() {
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(int, port);
    CTCPSettingsDlg dialog(0x7F000001, 25000, false);
    dialog.PortEdit()->clear();
    QTest::keyClicks(dialog.PortEdit(), typed);
    QCOMPARE(dialog.PortEdit()->text(), shown);
    dialog.accept();
    QCOMPARE(dialog.Port(), int32_t(port));
  }

  void tcpSettingsCancelKeepsTheValues() {
    CTCPSettingsDlg dialog(0xC0A80001, 4000, false);
    dialog.PortEdit()->setText("1");
    dialog.AddressEdit()->SetAddress(0x01020304);
    QTest::mouseClick(dialog.CancelButton(), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(dialog.Address(), uint32_t{0xC0A80001});
    QCOMPARE(dialog.Port(), int32_t{4000});
  }

  void addressFieldsHoldZeroTo255() {
    kv::qt::IpAddressEdit edit;
    edit.show();
    QVERIFY(QTest::qWaitForWindowActive(&edit));
    // The field is emptied first, so that "300" is its whole content and the third digit triggers
    // the move to the next field.
    edit.Field(0)->clear();
    edit.Field(0)->setFocus();
    QTest::keyClicks(edit.Field(0), "300");
    // Three digits move on to the next field; leaving fixes the value.
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(edit.Field(1)));
    QCOMPARE(edit.Field(0)->text(), QString("255"));
    // The refused "x" does not count as a digit: the field holds 12 and has room for one more.
    QTest::keyClicks(edit.Field(1), "1x2");
    QCOMPARE(edit.Field(1)->text(), QString("12"));
    edit.SetAddress(0xFFFFFFFF);
    QCOMPARE(edit.Address(), uint32_t{0xFFFFFFFF});
  }

  void messageBoxesShowTheIconCaptionAndText_data() {
    QTest::addColumn<int>("icon");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("qtIcon");
    QTest::addColumn<QString>("title");
    QTest::newRow("error") << int(kv::MessageIcon::Error) << "Save Project" << int(QMessageBox::Critical)
                           << "Save Project";
    QTest::newRow("warning") << int(kv::MessageIcon::Warning) << "Kestrelview" << int(QMessageBox::Warning)
                             << "Kestrelview";
    // A message without a caption gets the program's name as its title.
    QTest::newRow("plain, no caption") << int(kv::MessageIcon::None) << "" << int(QMessageBox::NoIcon)
                                       << "Kestrelview";
  }
  void messageBoxesShowTheIconCaptionAndText() {
    QFETCH(int, icon);
    QFETCH(QString, caption);
    QFETCH(int, qtIcon);
    QFETCH(QString, title);
    kv::qt::MessageBoxes boxes;
    QString text, shownTitle;
    // No QMessageBox icon has the value -1, so the check fails if the handler never ran.
    int shownIcon = -1;
    kv::test::WhenModal<QMessageBox>([&](QMessageBox* box) {
      text = box->text();
      shownTitle = box->windowTitle();
      shownIcon = box->icon();
      box->accept();
    });
    boxes.Show(nullptr, {"Can't open file '<b>x</b>'\r\nError = 2.", caption, kv::MessageIcon(icon)});
    // Line breaks as the platform draws them; markup stays text.
    QCOMPARE(text, QString("Can't open file '<b>x</b>'\nError = 2."));
    QCOMPARE(shownTitle, title);
    QCOMPARE(shownIcon, qtIcon);
    QCOMPARE(boxes.History().size(), 1);
  }

  // The input is a list of label and pattern pairs, each part ended by "|". A label that already
  // names its pattern is kept, without its leading blank. Otherwise the patterns are added in
  // brackets with blanks for semicolons: "Tables" with "*.csv;*.txt" becomes "Tables (*.csv
  // *.txt)".
  void fileFiltersBecomeQtNameFilters_data() {
    QTest::addColumn<QString>("pairs");
    QTest::addColumn<QStringList>("filters");
    QTest::newRow("csv") << "CSV files (*.csv)|*.csv|" << QStringList{"CSV files (*.csv)"};
    QTest::newRow("leading blank") << " Project file (*.KestrelProj)|*.KestrelProj|"
                                   << QStringList{"Project file (*.KestrelProj)"};
    QTest::newRow("label without patterns") << "Tables|*.csv;*.txt|All|*|"
                                            << QStringList{"Tables (*.csv *.txt)", "All (*)"};
  }
  void fileFiltersBecomeQtNameFilters() {
    QFETCH(QString, pairs);
    QFETCH(QStringList, filters);
    QCOMPARE(kv::qt::NameFiltersFromPairs(pairs), filters);
  }

  void saveDialogStartsAtThePathAndAddsTheExtension() {
    QTemporaryDir folder;
    kv::FileDialogRequest request;
    request.Mode = kv::FileDialogMode::Save;
    request.Filter = u"Result files (*.csv)|*.csv|";
    request.DefaultExtension = u".csv";
    request.InitialPath = folder.filePath("Result.csv").toStdU16String();
    request.PathMustExist = true;
    QString directory;
    QStringList nameFilters;
    // Starts as true, the value the test rejects, so a handler that never ran cannot pass for a
    // dialog that does not ask.
    bool confirmsOverwrite = true;
    kv::test::WhenModal<QFileDialog>([&](QFileDialog* dialog) {
      directory = dialog->directory().absolutePath();
      nameFilters = dialog->nameFilters();
      confirmsOverwrite = !dialog->testOption(QFileDialog::DontConfirmOverwrite);
      QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
      // The name is given without an extension, so the ".csv" in the result can only come from
      // DefaultExtension. Its own dot must not be doubled: the answer is "Final.csv".
      dialog->selectFile("Final");
      // QFileDialog declares accept() protected. It is public in QDialog, and the virtual call
      // through the base still runs the file dialog's own version.
      static_cast<QDialog*>(dialog)->accept();  // as the Save button does
    });
    kv::qt::FileDialogs dialogs;
    const std::optional<QString> chosen = dialogs.Run(nullptr, request);
    QCOMPARE(directory, QDir(folder.path()).absolutePath());
    QCOMPARE(nameFilters, QStringList{"Result files (*.csv)"});
    QVERIFY(!confirmsOverwrite);
    QVERIFY(chosen.has_value());
    QCOMPARE(*chosen, folder.filePath("Final.csv"));
  }

  // Every dialog, laid out from its font: no control leaves the window, no
  // two overlap, and every caption fits its control.
  void layoutsFitTheirWindows() {
    // The four objects are declared before the main window, which is given their addresses, and so
    // outlive it.
    kv::qt::MessageBoxes messages;
    kv::qt::FileDialogs files;
    kv::test::RecordingCue cue;
    kv::NullTraceSink trace;
    kv::qt::CKestrelviewDlg main({&messages, &files, &cue, &trace}, u"");
    PlayerRecord record = FullRecord();
    PlayerRecord edited;
    CPlayerInfo info(record, edited);
    CTCPSettingsDlg tcp(0x7F000001, 25000, true);
    kv::qt::CAboutDlg about;
    kv::qt::CReopenCompetitionDlg reopen({{{2026, 12, 16, 14, 3, 22}, 48, 31, kv::CompetitionEnd::Exit}});
    // The element type is spelled out because the pointers are to five different classes and no
    // common type would be deduced.
    for (QWidget* window : std::initializer_list<QWidget*>{&main, &info, &tcp, &about, &reopen}) {
      CheckLayout(window);
    }
  }

 private:
  kv::test::StrayDialogCloser strayDialogs_;

  static QString Caption(const QWidget* w) {
    // The "&" marks the shortcut letter and is not drawn, so it must not count towards the width.
    // text() returns a copy, so the button keeps its caption.
    if (const auto* b = qobject_cast<const QAbstractButton*>(w)) return b->text().remove('&');
    if (const auto* l = qobject_cast<const QLabel*>(w)) return l->text();
    return {};
  }

  // A failed check returns from this function only. The test is then marked as failed, but the
  // caller's loop still goes on to the next window.
  static void CheckLayout(QWidget* window) {
    const QRect client(QPoint(0, 0), window->size());
    QList<QWidget*> controls;
    // Only direct children are looked at. Layouts and other objects that are not widgets fail the
    // cast, and child windows have a position of their own on the screen, so both are left out.
    for (QObject* child : window->children()) {
      auto* w = qobject_cast<QWidget*>(child);
      if (w != nullptr && !w->isWindow()) controls.append(w);
    }
    // Without this a window that has no controls would pass every check below.
    QVERIFY(!controls.isEmpty());
    for (qsizetype i = 0; i < controls.size(); ++i) {
      const QWidget* a = controls[i];
      const QString name = window->metaObject()->className() + QStringLiteral(" ") + Caption(a) + " " +
                           a->objectName();
      QVERIFY2(client.contains(a->geometry()), qPrintable(name + " leaves the window"));
      // Starting at i + 1 compares each pair once and no control with itself. Controls that merely
      // touch do not intersect.
      for (qsizetype j = i + 1; j < controls.size(); ++j) {
        QVERIFY2(!a->geometry().intersects(controls[j]->geometry()),
                 qPrintable(name + " overlaps " + Caption(controls[j]) + " " + controls[j]->objectName()));
      }
      const QString caption = Caption(a);
      // Controls without a caption, such as line edits, have been checked for position by now and
      // skip the text checks.
      if (caption.isEmpty()) continue;
      int room = a->width();
      if (const auto* check = qobject_cast<const QCheckBox*>(a)) {
        Q_UNUSED(check);
        // The box and the gap beside it take up part of the width. With an indicator of 13 and a
        // gap of 6, a check box 120 pixels wide leaves 101 for its caption. Both sizes come from
        // the style, as they differ between platforms.
        room -= a->style()->pixelMetric(QStyle::PM_IndicatorWidth) +
                a->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing);
      } else if (qobject_cast<const QPushButton*>(a) != nullptr) {
        room -= 4;
      }
      QVERIFY2(a->fontMetrics().horizontalAdvance(caption) <= room, qPrintable(name + " is clipped"));
      QVERIFY2(a->fontMetrics().height() <= a->height(), qPrintable(name + " is too low for its text"));
    }
  }
};

QTEST_MAIN(DialogsTest)
#include "dialogs_test.moc"

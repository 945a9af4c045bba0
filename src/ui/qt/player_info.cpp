/*
 * Shows one player's record in a grid of edit boxes and hands back an edited copy. The constructor
 * lays out the rows, enters each box in boxes_ under its control id and then calls Fill() to load
 * the texts; accept() finds the boxes by the same ids and reads them back. Fill() and accept()
 * must stay in step, or a field is shown but not saved. OK and "Select as Current" both save; they
 * differ only in a flag that the caller asks for afterwards.
 */
#include "ui/qt/player_info.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <utility>

#include "text/numbers.h"
#include "ui/qt/dialog_units.h"
#include "ui/qt/qt_text.h"

namespace kv::qt {

namespace {

// Layout in dialog units: a right-aligned label, then one wide box or a
// run 1 box and a run 2 box.
constexpr int kLabelX = 7;
constexpr int kLabelWidth = 50;
constexpr int kRun1X = 62;
constexpr int kRun2X = 176;
constexpr int kRunWidth = 105;
// 176 + 105 - 62 = 219 units, so a wide box ends at 281, level with the right edge of a run 2 box.
constexpr int kWideWidth = kRun2X + kRunWidth - kRun1X;
constexpr int kFirstRowY = 7;
constexpr int kRowStep = 16;
constexpr int kBoxHeight = 12;

// The 14 rows run from y = 7 to 7 + 13 * 16 = 215, where the boxes end at 227, above the buttons
// at 236. One more row would end at 243 and overlap them.
int RowY(int row) { return kFirstRowY + row * kRowStep; }

QString NumberText(int32_t value) { return QString::number(value); }

}  // namespace

// The text made by ToU16 lives until the end of the full expression, so the view into it stays
// valid while ReadInt runs.
int32_t ReadBoxNumber(const QString& text) { return ReadInt(std::u16string_view(ToU16(text))); }

CPlayerInfo::CPlayerInfo(const PlayerRecord& shown, PlayerRecord& edited, QWidget* parent)
    : QDialog(parent), shown_(shown), edited_(edited) {
  setWindowTitle(tr("Player Info"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  const DialogUnits du(font());

  int row = 0;
  auto label = [&](const QString& text) {
    auto* l = new QLabel(text, this);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    du.Place(l, kLabelX, RowY(row), kLabelWidth, kBoxHeight);
    return l;
  };
  // The label and both boxes take the current row; row is captured by reference and moves on only
  // after them, so the next call starts one line lower.
  auto runRow = [&](const QString& text, int run1Id, int run2Id, bool number) {
    label(text)->setBuddy(AddBox(du, run1Id, kRun1X, RowY(row), kRunWidth, number));
    AddBox(du, run2Id, kRun2X, RowY(row), kRunWidth, number);
    ++row;
  };

  label(tr("BIP:"))->setBuddy(AddBox(du, kIdBip, kRun1X, RowY(row), kRunWidth, true));
  ++row;
  label(tr("Name:"))->setBuddy(AddBox(du, kIdName, kRun1X, RowY(row), kWideWidth, false));
  ++row;
  label(tr("Region:"))->setBuddy(AddBox(du, kIdRegion, kRun1X, RowY(row), kRunWidth, false));
  AddBox(du, kIdFlag, kRun2X, RowY(row), kRunWidth, false);
  ++row;
  label(tr("Pos:"))->setBuddy(AddBox(du, kIdPos, kRun1X, RowY(row), kRunWidth, true));
  ++row;
  label(tr("TCP_Name:"))->setBuddy(AddBox(du, kIdTcpName, kRun1X, RowY(row), kWideWidth, false));
  ++row;
  runRow(tr("Speed:"), kIdSpeed1, kIdSpeed2, false);
  runRow(tr("Distance:"), kIdDistance1, kIdDistance2, false);
  for (int judge = 0; judge < 5; ++judge) {
    // The referee ids alternate between the runs: judge 2, shown as "Referee3", has its run 1 box
    // at kIdReferee1Run1 + 4 and its run 2 box at + 5. Fill() and accept() compute the same ids,
    // so the ten must stay consecutive.
    runRow(tr("Referee%1:").arg(judge + 1), kIdReferee1Run1 + 2 * judge, kIdReferee1Run1 + 2 * judge + 1, false);
  }
  runRow(tr("Rank:"), kIdRank1, kIdRank2, true);
  // Scores are tenths as typed; any text is accepted and read as a number.
  runRow(tr("Score:"), kIdScore1, kIdScore2, false);

  // Enter answers the focused button, OK otherwise, as the operators know
  // it: Enter on a focused Cancel must not save the edits.
  selectButton_ = new QPushButton(tr("Select as Current"), this);
  du.Place(selectButton_, 7, 236, 70, 14);
  okButton_ = new QPushButton(tr("OK"), this);
  okButton_->setDefault(true);
  du.Place(okButton_, 177, 236, 50, 14);
  cancelButton_ = new QPushButton(tr("Cancel"), this);
  du.Place(cancelButton_, 231, 236, 50, 14);
  connect(okButton_, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);
  // The flag is set before accept() closes the dialog, because RunPlayerInfo reads it as soon as
  // exec() returns.
  connect(selectButton_, &QPushButton::clicked, this, [this] {
    selectAsCurrent_ = true;
    accept();
  });

  setFixedSize(du.X(288), du.Y(257));
  // Must come after the last AddBox: Fill() uses what Box() returns without a check, and that is
  // null for an id not yet entered.
  Fill();
}

QLineEdit* CPlayerInfo::AddBox(const DialogUnits& du, int id, int x, int y, int width, bool number) {
  auto* box = new QLineEdit(this);
  box->setObjectName(QStringLiteral("ctl%1").arg(id));
  if (number) {
    // Digits only; a sign is let through so that a stored negative value
    // stays editable.
    box->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("-?[0-9]*")), box));
  }
  du.Place(box, x, y, width, kBoxHeight);
  boxes_[id] = box;
  return box;
}

QLineEdit* CPlayerInfo::Box(int id) const {
  const auto it = boxes_.find(id);
  return it == boxes_.end() ? nullptr : it->second;
}

void CPlayerInfo::Fill() {
  Box(kIdBip)->setText(NumberText(shown_.Bip));
  Box(kIdName)->setText(ToQString(shown_.Name));
  Box(kIdRegion)->setText(ToQString(shown_.Region));
  Box(kIdFlag)->setText(ToQString(shown_.Flag));
  Box(kIdPos)->setText(NumberText(shown_.Pos));
  Box(kIdTcpName)->setText(ToQString(shown_.TcpName));
  for (int run = 0; run < 2; ++run) {
    Box(kIdSpeed1 + run)->setText(ToQString(shown_.Speed[run]));
    Box(kIdDistance1 + run)->setText(ToQString(shown_.Distance[run]));
  }
  for (int judge = 0; judge < 5; ++judge) {
    for (int run = 0; run < 2; ++run) {
      // The record is indexed by run first and judge second, the ids the other way round.
      Box(kIdReferee1Run1 + 2 * judge + run)->setText(ToQString(shown_.Referee[run][judge]));
    }
  }
  Box(kIdRank1)->setText(NumberText(shown_.Rank[0]));
  Box(kIdRank2)->setText(NumberText(shown_.Rank[1]));
  Box(kIdScore1)->setText(NumberText(shown_.Points[0]));
  Box(kIdScore2)->setText(NumberText(shown_.Points[1]));
}

void CPlayerInfo::accept() {
  // Every shown field goes back as typed; Woman, Race and Wind are not shown
  // and keep their values. The copy is taken now: the feed may have changed
  // the record while the dialog was open.
  PlayerRecord record = shown_;
  record.Bip = ReadBoxNumber(Box(kIdBip)->text());
  record.Name = ToU16(Box(kIdName)->text());
  record.Region = ToU16(Box(kIdRegion)->text());
  record.Flag = ToU16(Box(kIdFlag)->text());
  record.Pos = ReadBoxNumber(Box(kIdPos)->text());
  record.TcpName = ToU16(Box(kIdTcpName)->text());
  for (int run = 0; run < 2; ++run) {
    record.Speed[run] = ToU16(Box(kIdSpeed1 + run)->text());
    record.Distance[run] = ToU16(Box(kIdDistance1 + run)->text());
  }
  for (int judge = 0; judge < 5; ++judge) {
    for (int run = 0; run < 2; ++run) {
      record.Referee[run][judge] = ToU16(Box(kIdReferee1Run1 + 2 * judge + run)->text());
    }
  }
  record.Rank[0] = ReadBoxNumber(Box(kIdRank1)->text());
  record.Rank[1] = ReadBoxNumber(Box(kIdRank2)->text());
  record.Points[0] = ReadBoxNumber(Box(kIdScore1)->text());
  record.Points[1] = ReadBoxNumber(Box(kIdScore2)->text());
  // The result is handed over only here, after every box has been read and before the dialog ends,
  // so Cancel leaves the caller's record as it was.
  edited_ = std::move(record);
  QDialog::accept();
}

}  // namespace kv::qt

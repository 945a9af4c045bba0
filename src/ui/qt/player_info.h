#pragma once
// One competitor with the data of both runs, edited by hand. The shown
// record is never changed: OK puts it, as it is then, with every box over
// it into the edited one; Cancel leaves that untouched.
#include <QDialog>
#include <map>

#include "model/player_record.h"

class QLineEdit;
class QPushButton;

namespace kv::qt {

class DialogUnits;

class CPlayerInfo final : public QDialog {
  Q_OBJECT

 public:
  enum ControlId {
    kIdBip = 1015,
    kIdName = 1016,
    kIdRegion = 1017,
    kIdFlag = 1018,
    kIdPos = 1019,
    kIdTcpName = 1020,
    kIdSpeed1 = 1021,
    kIdSpeed2 = 1022,
    kIdDistance1 = 1023,
    kIdDistance2 = 1024,
    kIdReferee1Run1 = 1025,  // then run 2, then the next judge: 1025..1034
    kIdRank1 = 1035,
    kIdRank2 = 1036,
    kIdScore1 = 1037,
    kIdScore2 = 1039,
    kIdSelectAsCurrent = 1044,
  };

  CPlayerInfo(const PlayerRecord& shown, PlayerRecord& edited, QWidget* parent = nullptr);

  // Set when "Select as Current" ended the dialog.
  bool SelectAsCurrent() const { return selectAsCurrent_; }

  QLineEdit* Box(int id) const;
  QPushButton* OkButton() const { return okButton_; }
  QPushButton* CancelButton() const { return cancelButton_; }
  QPushButton* SelectAsCurrentButton() const { return selectButton_; }

  void accept() override;

 private:
  QLineEdit* AddBox(const DialogUnits& du, int id, int x, int y, int width, bool number);
  void Fill();

  const PlayerRecord& shown_;
  PlayerRecord& edited_;
  bool selectAsCurrent_ = false;
  std::map<int, QLineEdit*> boxes_;
  QPushButton* okButton_ = nullptr;
  QPushButton* cancelButton_ = nullptr;
  QPushButton* selectButton_ = nullptr;
};

// The leading signed whole number of a box's text: "123.4" reads 123, an
// empty text or one without a leading number reads 0.
int32_t ReadBoxNumber(const QString& text);

}  // namespace kv::qt

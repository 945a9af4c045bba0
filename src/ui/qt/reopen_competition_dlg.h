#pragma once
// "Reopen Competition": every kept competition, newest first; OK or a
// double click picks one.
#include <QDialog>
#include <cstddef>
#include <optional>
#include <vector>

#include "ui/core/kept_competitions.h"

class QPushButton;
class QTreeWidget;

namespace kv::qt {

class CReopenCompetitionDlg final : public QDialog {
  Q_OBJECT

 public:
  explicit CReopenCompetitionDlg(const std::vector<KeptCompetitionRow>& rows, QWidget* parent = nullptr);

  // The row picked; read it after the dialog ended with Accepted.
  std::optional<size_t> Picked() const { return picked_; }

  QTreeWidget* List() const { return list_; }
  QPushButton* OkButton() const { return okButton_; }
  QPushButton* CancelButton() const { return cancelButton_; }

  // Takes the selected row; without one the dialog stays open.
  void accept() override;

 private:
  std::optional<size_t> picked_;
  QTreeWidget* list_;
  QPushButton* okButton_;
  QPushButton* cancelButton_;
};

}  // namespace kv::qt

/*
 * Shows the given rows as a flat, read-only table and turns the selected one into an index for the
 * caller. The constructor places the list first, because the column widths are worked out from its
 * inner width, and then fills the header and the rows. The OK button and a double click both lead
 * to accept(), which stores the index before the dialog ends.
 */
#include "ui/qt/reopen_competition_dlg.h"

#include <QHeaderView>
#include <QPushButton>
#include <QScrollBar>
#include <QTreeWidget>

#include "ui/qt/dialog_units.h"
#include "ui/qt/qt_text.h"

namespace kv::qt {

namespace {

Qt::Alignment ToQt(ColumnAlign align) {
  return (align == ColumnAlign::Center ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter;
}

}  // namespace

CReopenCompetitionDlg::CReopenCompetitionDlg(const std::vector<KeptCompetitionRow>& rows, QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(tr("Reopen Competition"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  const DialogUnits du(font());

  list_ = new QTreeWidget(this);
  list_->setObjectName(QStringLiteral("ctl1051"));
  du.Place(list_, 7, 7, 246, 112);
  list_->setRootIsDecorated(false);
  list_->setItemsExpandable(false);
  list_->setUniformRowHeights(true);
  list_->setAllColumnsShowFocus(true);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // The items must stay in the order of rows, because accept() returns an item's position as the
  // index of its row.
  list_->setSortingEnabled(false);
  list_->setWordWrap(false);
  list_->header()->setSectionsClickable(false);
  list_->header()->setSectionsMovable(false);
  // With stretching on, the last column would take the leftover width instead of the one set
  // below.
  list_->header()->setStretchLastSection(false);
  // Without this the header would widen a column narrower than the style's minimum, and the sum of
  // the widths could exceed the room worked out for them.
  list_->header()->setMinimumSectionSize(0);
  // The columns fit beside the scroll bar a long list needs.
  list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Applies the style now, before the dialog is first shown, so that the frame and scroll bar
  // sizes read next are the final ones.
  list_->ensurePolished();

  // The contents rectangle leaves out the frame but still includes the scroll bar: 400 pixels with
  // a bar of 17 leave 383 for the columns.
  const int clientWidth = list_->contentsRect().width() - list_->verticalScrollBar()->sizeHint().width();
  const std::vector<StandingsColumn> columns = KeptCompetitionColumns(clientWidth);
  list_->setColumnCount(static_cast<int>(columns.size()));
  auto* header = new QTreeWidgetItem;
  for (size_t c = 0; c < columns.size(); ++c) {
    header->setText(static_cast<int>(c), ToQString(columns[c].Heading));
    header->setTextAlignment(static_cast<int>(c), ToQt(columns[c].Align));
  }
  list_->setHeaderItem(header);
  for (size_t c = 0; c < columns.size(); ++c) list_->setColumnWidth(static_cast<int>(c), columns[c].Width);

  QList<QTreeWidgetItem*> items;
  for (const KeptCompetitionRow& row : rows) {
    auto* item = new QTreeWidgetItem;
    const auto texts = KeptCompetitionTexts(row);
    for (size_t c = 0; c < texts.size(); ++c) {
      item->setText(static_cast<int>(c), ToQString(texts[c]));
      // Texts and columns share the index c, so there must be a column for each text of a row.
      item->setTextAlignment(static_cast<int>(c), ToQt(columns[c].Align));
    }
    items.append(item);
  }
  // The tree owns the items from here on; adding them in one call spares the view an insertion per
  // row.
  list_->addTopLevelItems(items);

  okButton_ = new QPushButton(tr("OK"), this);
  okButton_->setDefault(true);
  du.Place(okButton_, 149, 126, 50, 14);
  cancelButton_ = new QPushButton(tr("Cancel"), this);
  du.Place(cancelButton_, 203, 126, 50, 14);
  // accept is virtual, so the click reaches the override below, which stores the row first.
  connect(okButton_, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);
  connect(list_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
    // In single selection mode the current item is also the selected one, and accept() goes by the
    // selection.
    list_->setCurrentItem(item);
    accept();
  });
  // OK answers only with a row to open.
  connect(list_, &QTreeWidget::itemSelectionChanged, this,
          [this] { okButton_->setEnabled(!list_->selectedItems().isEmpty()); });

  setFixedSize(du.X(260), du.Y(147));

  // The newest is the likely one: selected, and the list has the focus.
  if (list_->topLevelItemCount() > 0) list_->setCurrentItem(list_->topLevelItem(0));
  // An empty list sends no selection signal, so the button's first state is set here.
  okButton_->setEnabled(!list_->selectedItems().isEmpty());
  list_->setFocus();
}

// The index counts from 0, so the third row gives 2. With nothing selected picked_ stays empty and
// the dialog stays open, whatever called this.
void CReopenCompetitionDlg::accept() {
  const QList<QTreeWidgetItem*> selected = list_->selectedItems();
  if (selected.isEmpty()) return;
  picked_ = static_cast<size_t>(list_->indexOfTopLevelItem(selected.first()));
  QDialog::accept();
}

}  // namespace kv::qt

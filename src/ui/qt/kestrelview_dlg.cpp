#include "ui/qt/kestrelview_dlg.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPalette>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QSignalBlocker>
#include <QTableView>
#include <QTimer>
#include <utility>

#include "ui/qt/about_dlg.h"
#include "ui/qt/app_icons.h"
#include "ui/qt/dialog_units.h"
#include "ui/qt/elided_label.h"
#include "ui/qt/feed_relay.h"
#include "ui/qt/hill_dlg.h"
#include "ui/qt/live_data_dlg.h"
#include "ui/qt/player_info.h"
#include "ui/qt/prompts.h"
#include "ui/core/settings.h"
#include "ui/qt/standings_model.h"
#include "ui/qt/qt_text.h"
#include "ui/qt/reopen_competition_dlg.h"
#include "ui/qt/tcp_settings_dlg.h"

namespace kv::qt {

namespace {

// The settings at the top level of the application's store; numbers as
// decimal text.
class QtSettingsStore final : public SettingsStore {
 public:
  explicit QtSettingsStore(QSettings& profile) : profile_(profile) {}

  std::optional<std::u16string> ReadText(std::u16string_view name) const override {
    const QVariant value = profile_.value(ToQString(name));
    if (!value.isValid()) return std::nullopt;
    return ToU16(value.toString());
  }
  std::optional<int64_t> ReadNumber(std::u16string_view name) const override {
    const QVariant value = profile_.value(ToQString(name));
    bool ok = false;
    const qlonglong number = value.toLongLong(&ok);
    if (!value.isValid() || !ok) return std::nullopt;
    return number;
  }
  void WriteText(std::u16string_view name, std::u16string_view value) const override {
    profile_.setValue(ToQString(name), ToQString(value));
  }
  void WriteNumber(std::u16string_view name, int64_t value) const override {
    profile_.setValue(ToQString(name), static_cast<qlonglong>(value));
  }

 private:
  QSettings& profile_;
};

}  // namespace

CKestrelviewDlg::CKestrelviewDlg(const Services& services, std::u16string raceListPath, QWidget* parent)
    : QDialog(parent), services_(services), raceListPath_(std::move(raceListPath)), relay_(FeedRelay::Create()) {
  setWindowTitle(ToQString(kAppName));
  setWindowIcon(AppIcon());
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  CreateControls();

  controller_ = std::make_unique<KestrelviewController>(state_, settings_, *this, *services_.cue, *services_.trace,
                                                        FeedRelay::MakeHandOver(relay_));
  relay_->Attach([controller = controller_.get()](const FeedBlock& block) { return controller->OnFeedData(block); });

  KestrelviewController* c = controller_.get();
  connect(Control<QPushButton>(kIdExit), &QPushButton::clicked, this, [c] { c->OnExit(); });
  connect(Control<QPushButton>(kIdImport), &QPushButton::clicked, this, [c] { c->OnImport(); });
  connect(Control<QPushButton>(kIdSaveProject), &QPushButton::clicked, this, [c] { c->OnSaveProject(); });
  connect(Control<QPushButton>(kIdLoadProject), &QPushButton::clicked, this, [c] { c->OnLoadProject(); });
  connect(Control<QPushButton>(kIdTcpSettings), &QPushButton::clicked, this, [c] { c->OnTcpSettings(); });
  connect(Control<QPushButton>(kIdResultDir), &QPushButton::clicked, this, [c] { c->OnResultDir(); });
  connect(Control<QPushButton>(kIdSaveResult), &QPushButton::clicked, this, [c] { c->OnSaveResult(); });
  connect(Control<QPushButton>(kIdSaveStart), &QPushButton::clicked, this, [c] { c->OnSaveStart(); });
  connect(Control<QPushButton>(kIdSaveAsLast), &QPushButton::clicked, this, [c] { c->OnSaveAsLast(); });
  // Clicks only: the program's own changes of these controls notify nobody.
  connect(watch_, &QCheckBox::clicked, this, [c] { c->OnWatchClicked(); });
  connect(run2_, &QCheckBox::clicked, this, [c] { c->OnRun2Clicked(); });
  connect(race_, &QComboBox::currentIndexChanged, this, [c] { c->OnRaceSelectionChanged(); });
  connect(standings_, &QTableView::doubleClicked, this,
          [c](const QModelIndex& index) { c->OnStandingsDoubleClick(index.row()); });
}

CKestrelviewDlg::~CKestrelviewDlg() {
  // A receive thread still waiting on the relay gets 0 from now on and ends;
  // nothing here waits for it.
  relay_->Detach();
  for (auto& [id, timer] : timers_) timer->stop();
  controller_.reset();
  // The rows point into state_, which goes before the list does.
  standingsModel_->SetRows({});
}

void CKestrelviewDlg::CreateControls() {
  const DialogUnits du(font());

  AddButton(du, kIdImport, tr("Import..."), 7, 7, 43, 14);
  AddButton(du, kIdTcpSettings, tr("TCP..."), 84, 7, 43, 14);

  watch_ = new QCheckBox(tr("Watch"), this);
  du.Place(watch_, 135, 9, 37, 10);
  controls_[kIdWatch] = watch_;

  // The three lines show a text too long for them cut with "…".
  status_ = new ElidedLabel(QString(), this);
  status_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  du.Place(status_, 174, 10, 141, 8);
  status_->SetFullText(tr("TCP not connected"));
  controls_[kIdStatus] = status_;

  // Under the connection's line: whether the last cue found the titling program.
  titler_ = new ElidedLabel(QString(), this);
  titler_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  du.Place(titler_, 174, 18, 141, 8);
  controls_[kIdTitler] = titler_;

  race_ = new QComboBox(this);
  race_->setEditable(false);
  {
    // The template's 100 units include the drop-down list; the box itself
    // takes the style's height.
    const QRect rect = du.Rect(7, 28, 116, 100);
    race_->setGeometry(rect.x(), rect.y(), rect.width(), race_->sizeHint().height());
    const int itemHeight = qMax(1, race_->fontMetrics().height() + 4);
    race_->setMaxVisibleItems(qMax(1, (rect.height() - race_->sizeHint().height()) / itemHeight));
  }
  controls_[kIdRace] = race_;

  run2_ = new QCheckBox(tr("Run2"), this);
  du.Place(run2_, 136, 29, 33, 10);
  controls_[kIdRun2] = run2_;

  pageCount_ = new QLabel(QStringLiteral("0"), this);
  pageCount_->setAlignment(Qt::AlignCenter);
  du.Place(pageCount_, 173, 28, 31, 13);
  controls_[kIdPageCount] = pageCount_;

  AddButton(du, kIdSaveResult, tr("Save Result"), 211, 27, 50, 15);
  AddButton(du, kIdSaveStart, tr("Save Start"), 267, 27, 50, 15);

  currentPlayer_ = new ElidedLabel(QString(), this);
  currentPlayer_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  du.Place(currentPlayer_, 7, 46, 293, 8);
  currentPlayer_->SetFullText(tr("Current player info..."));
  controls_[kIdCurrentPlayer] = currentPlayer_;

  AddButton(du, kIdSaveAsLast, tr("Save as Last"), 302, 44, 56, 12);

  indicator_ = new QLabel(this);
  {
    const QRect rect = du.Rect(322, 7, 18, 16);
    const int side = qMin(rect.width(), rect.height());
    indicator_->setPixmap(RenderIcon(kIndicatorIconPath, side, devicePixelRatioF()));
    indicator_->setGeometry(QRect(rect.topLeft(), QSize(side, side)));
  }
  indicator_->hide();
  controls_[kIdIndicator] = indicator_;

  standings_ = new QTableView(this);
  standingsModel_ = new StandingsModel(standings_);
  standings_->setModel(standingsModel_);
  du.Place(standings_, 7, 58, 351, 106);
  standings_->setSelectionBehavior(QAbstractItemView::SelectRows);
  standings_->setSelectionMode(QAbstractItemView::SingleSelection);
  standings_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  standings_->setShowGrid(true);
  standings_->setSortingEnabled(false);
  standings_->setWordWrap(false);
  standings_->setCornerButtonEnabled(false);
  standings_->verticalHeader()->hide();
  standings_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  standings_->verticalHeader()->setDefaultSectionSize(standings_->fontMetrics().height() + 4);
  standings_->horizontalHeader()->setSectionsClickable(false);
  standings_->horizontalHeader()->setHighlightSections(false);
  standings_->horizontalHeader()->setStretchLastSection(false);
  // The narrow "#" column must keep the width it is given.
  standings_->horizontalHeader()->setMinimumSectionSize(0);
  standings_->horizontalScrollBar()->setSingleStep(1);
  // A start list is longer than the list is high: with the scroll bar always
  // there, the columns fit the client area and never need a horizontal one.
  standings_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  standings_->ensurePolished();
  controls_[kIdStandings] = standings_;

  // Between the list and the buttons, the width of the window: the mark
  // that the journal is off, for as long as it is.
  journalMark_ = new ElidedLabel(QString(), this);
  journalMark_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  journalMark_->setContentsMargins(du.X(2), 0, du.X(2), 0);
  {
    QFont bold = journalMark_->font();
    bold.setBold(true);
    journalMark_->setFont(bold);
    QPalette warning = journalMark_->palette();
    warning.setColor(QPalette::Window, QColor(0xFF, 0xE0, 0x82));
    warning.setColor(QPalette::WindowText, QColor(0x9C, 0x00, 0x06));
    journalMark_->setPalette(warning);
    journalMark_->setAutoFillBackground(true);
  }
  du.Place(journalMark_, 7, 166, 351, 11);
  journalMark_->hide();
  controls_[kIdJournalMark] = journalMark_;

  AddButton(du, kIdResultDir, tr("Result DIR..."), 7, 180, 50, 14);
  AddButton(du, kIdSaveProject, tr("Save..."), 126, 180, 43, 14);
  AddButton(du, kIdLoadProject, tr("Load..."), 176, 180, 43, 14);
  AddButton(du, kIdExit, tr("Exit"), 308, 180, 50, 14);

  // Fixed layout: the controls keep their places when the window is resized.
  resize(du.X(365), du.Y(201));
}

QPushButton* CKestrelviewDlg::AddButton(const DialogUnits& du, int id, const QString& text, int x, int y, int width, int height) {
  auto* button = new QPushButton(text, this);
  // No button answers Enter: a stray key press must not start an action.
  button->setAutoDefault(false);
  button->setDefault(false);
  du.Place(button, x, y, width, height);
  controls_[id] = button;
  return button;
}

QWidget* CKestrelviewDlg::Control(int id) const {
  const auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : it->second;
}

void CKestrelviewDlg::LoadSettings(QSettings& profile) { kv::LoadSettings(QtSettingsStore(profile), settings_); }

void CKestrelviewDlg::SaveSettings(QSettings& profile) const {
  kv::SaveSettings(settings_, QtSettingsStore(profile));
  profile.sync();
}

bool CKestrelviewDlg::InitDialog() { return controller_->InitWindow(raceListPath_) && !closing_; }

int CKestrelviewDlg::DoModal() {
  if (!InitDialog()) return QDialog::Rejected;
  return exec();
}

void CKestrelviewDlg::CloseWindow() {
  closing_ = true;
  QDialog::done(QDialog::Accepted);
}

void CKestrelviewDlg::closeEvent(QCloseEvent* event) {
  if (!closing_) event->ignore();
}

void CKestrelviewDlg::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  menu.addAction(tr("&About Kestrelview..."), this, &CKestrelviewDlg::ShowAbout);
  menu.addAction(tr("&Live Data..."), this, [this] { controller_->OnLiveData(); });
  menu.addAction(tr("&Hill..."), this, [this] { controller_->OnHill(); });
  menu.addAction(tr("&Reopen Competition..."), this, [this] { controller_->OnReopenCompetition(); });
  menu.exec(event->globalPos());
}

void CKestrelviewDlg::ShowAbout() {
  CAboutDlg about(this);
  about.exec();
}

// --- WindowServices ---

int CKestrelviewDlg::SelectedRaceItem() const { return race_->currentIndex(); }

bool CKestrelviewDlg::IsRun2Checked() const { return run2_->isChecked(); }

void CKestrelviewDlg::AddRaceItem(std::u16string_view text) {
  // The first item becomes current on its own; that is not a selection by
  // the operator.
  const QSignalBlocker blocker(race_);
  race_->addItem(ToQString(text));
}

void CKestrelviewDlg::ShowLastIndicator(bool show) { indicator_->setVisible(show); }

void CKestrelviewDlg::StartWindowTimer(int id, int milliseconds) {
  QTimer*& timer = timers_[id];
  if (timer == nullptr) {
    timer = new QTimer(this);
    // The cue repeats and the Last file are timed for the titling program;
    // a coarse timer may fire 5 % early or late.
    timer->setTimerType(Qt::PreciseTimer);
    // Handed on through the event queue: Qt fires no timer again while its
    // own timeout is running, but a box opened from a timer's action (the
    // held Current.csv) must see that timer's next ticks in its loop, as a
    // window timer's are.
    connect(timer, &QTimer::timeout, this, [this, id] {
      QMetaObject::invokeMethod(
          this, [this, id, round = timerRounds_[id]] {
            if (timerRounds_[id] == round) controller_->OnTimer(id);
          },
          Qt::QueuedConnection);
    });
  }
  ++timerRounds_[id];
  // Like a window timer it repeats until stopped; starting it again
  // restarts its period.
  timer->start(milliseconds);
}

const QTimer* CKestrelviewDlg::WindowTimer(int id) const {
  const auto it = timers_.find(id);
  return it == timers_.end() ? nullptr : it->second;
}

void CKestrelviewDlg::StopWindowTimer(int id) {
  const auto it = timers_.find(id);
  if (it != timers_.end()) it->second->stop();
  ++timerRounds_[id];
}

void CKestrelviewDlg::SetPageCount(int count) { pageCount_->setText(QString::number(count)); }

bool CKestrelviewDlg::IsWatchChecked() const { return watch_->isChecked(); }

void CKestrelviewDlg::SetWatchCheck(bool checked) { watch_->setChecked(checked); }

void CKestrelviewDlg::ShowMessage(std::u16string_view text, std::u16string_view caption, MessageIcon icon) {
  services_.messages->Show(this, MessageRequest{ToQString(text), ToQString(caption), icon});
}

// --- MainView ---

void CKestrelviewDlg::SetStatusText(std::u16string_view text) { status_->SetFullText(ToQString(text)); }

void CKestrelviewDlg::SetTitlerText(std::u16string_view text) { titler_->SetFullText(ToQString(text)); }

void CKestrelviewDlg::SetJournalMark(std::u16string_view text) {
  journalMark_->SetFullText(ToQString(text));
  journalMark_->setVisible(!text.empty());
}

void CKestrelviewDlg::ShowNotice(std::u16string_view text, std::u16string_view caption, MessageIcon icon) {
  services_.messages->ShowNotice(this, MessageRequest{ToQString(text), ToQString(caption), icon});
}

void CKestrelviewDlg::CloseNotice() { services_.messages->CloseNotice(); }

bool CKestrelviewDlg::AskYesNo(std::u16string_view text, std::u16string_view caption) {
  return services_.messages->Ask(this, MessageRequest{ToQString(text), ToQString(caption), MessageIcon::None});
}

void CKestrelviewDlg::SetCurrentPlayerText(std::u16string_view text) {
  const QString line = ToQString(text);
  currentPlayer_->SetFullText(line);
  emit currentPlayerTextSet(line);
}

void CKestrelviewDlg::SelectRaceItem(int index) {
  const QSignalBlocker blocker(race_);
  race_->setCurrentIndex(index);
}

void CKestrelviewDlg::SetRun2Checked(bool checked) { run2_->setChecked(checked); }

int CKestrelviewDlg::StandingsClientWidth() const {
  // Measured before the window is shown, when the viewport is not laid out.
  return standings_->contentsRect().width() - standings_->verticalScrollBar()->sizeHint().width();
}

void CKestrelviewDlg::SetStandingsColumns(const std::vector<StandingsColumn>& columns) {
  standingsModel_->SetColumns(columns);
  for (size_t i = 0; i < columns.size(); ++i) standings_->setColumnWidth(static_cast<int>(i), columns[i].Width);
}

void CKestrelviewDlg::SetStandingsRows(std::vector<StandingsRow> rows) {
  // Replaced whole with no row selected; the operator's scroll position
  // survives the refresh.
  QScrollBar* scroll = standings_->verticalScrollBar();
  const int scrollValue = scroll->value();
  standingsModel_->SetRows(std::move(rows));
  // The scroll range follows the new row count only at the next layout.
  standings_->doItemsLayout();
  scroll->setValue(scrollValue);
}

std::u16string CKestrelviewDlg::StandingsCellText(int row, int column) const {
  return standingsModel_->CellText(row, column);
}

PlayerInfoResult CKestrelviewDlg::RunPlayerInfo(const PlayerRecord& shown, PlayerRecord& edited) {
  CPlayerInfo dialog(shown, edited, this);
  if (dialog.exec() != QDialog::Accepted) return PlayerInfoResult::Cancel;
  return dialog.SelectAsCurrent() ? PlayerInfoResult::SelectAsCurrent : PlayerInfoResult::Ok;
}

bool CKestrelviewDlg::RunTcpSettings(uint32_t& ip, int32_t& port, bool& reconnect) {
  CTCPSettingsDlg dialog(ip, port, reconnect, this);
  if (dialog.exec() != QDialog::Accepted) return false;
  ip = dialog.Address();
  reconnect = dialog.Reconnect();
  port = dialog.Port();
  return true;
}

bool CKestrelviewDlg::RunLiveDataSettings(LiveDataSettings& settings) {
  CLiveDataDlg dialog(settings, this);
  if (dialog.exec() != QDialog::Accepted) return false;
  settings = dialog.Settings();
  return true;
}

std::optional<size_t> CKestrelviewDlg::RunReopenCompetition(const std::vector<KeptCompetitionRow>& rows) {
  CReopenCompetitionDlg dialog(rows, this);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.Picked();
}

bool CKestrelviewDlg::RunHillSettings(HillDialogValues& values) {
  CHillDlg dialog(values, this);
  if (dialog.exec() != QDialog::Accepted) return false;
  values = dialog.Values();
  return true;
}

std::optional<std::u16string> CKestrelviewDlg::RunFileDialog(const FileDialogRequest& request) {
  const std::optional<QString> chosen = services_.files->Run(this, request);
  if (!chosen) return std::nullopt;
  return ToU16(*chosen);
}

}  // namespace kv::qt

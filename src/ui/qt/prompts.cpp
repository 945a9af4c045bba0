/*
 * Each request is first added to a history, then answered from a queue if one holds an entry, and
 * otherwise shown as a real modal Qt window. Message boxes, questions and file dialogs draw on
 * separate queues, each used from the front. A notice differs from a plain box in that CloseNotice
 * can end it from code while ShowNotice still waits in exec(); noticeOpen_ and notice_ are the
 * state these two share.
 */
#include "ui/qt/prompts.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

#include <utility>

#include "ui/qt/qt_text.h"

namespace kv::qt {

namespace {

QMessageBox::Icon ToQtIcon(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::Error: return QMessageBox::Critical;
    case MessageIcon::Warning: return QMessageBox::Warning;
    case MessageIcon::Information: return QMessageBox::Information;
    case MessageIcon::None: break;
  }
  return QMessageBox::NoIcon;
}

// The box of one request: the application's name when it has no caption,
// plain text with the logic's line ends.
class MessageBox final : public QMessageBox {
 public:
  MessageBox(QWidget* parent, const MessageRequest& request)
      : QMessageBox(ToQtIcon(request.icon), request.caption.isEmpty() ? ToQString(kAppName) : request.caption,
                    QString(request.text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")), QMessageBox::Ok,
                    parent) {
    // Names from the feed or a start list are never markup.
    setTextFormat(Qt::PlainText);
  }
};

}  // namespace

// The answer is moved out and popped before it runs, so a callback that brings up another box
// takes the next entry and not itself again. An empty answer is used up as well: true only means
// that no real box is needed.
bool MessageBoxes::TakeAnswer(const MessageRequest& request) {
  history_.append(request);
  if (answers_.empty()) return false;
  Answer answer = std::move(answers_.front());
  answers_.pop_front();
  if (answer) answer(request);
  return true;
}

void MessageBoxes::Show(QWidget* parent, const MessageRequest& request) {
  if (TakeAnswer(request)) return;
  MessageBox box(parent, request);
  box.exec();
}

void MessageBoxes::ShowNotice(QWidget* parent, const MessageRequest& request) {
  // Raised before the queued answer runs, so a callback that calls CloseNotice is counted just as
  // if it had closed a real box.
  noticeOpen_ = true;
  if (!TakeAnswer(request)) {
    MessageBox box(parent, request);
    notice_ = &box;
    // Closed by the operator, or by CloseNotice from the loop of exec().
    box.exec();
    // box lives on the stack of this block, so the pointer is dropped as soon as exec() is over.
    notice_ = nullptr;
  }
  noticeOpen_ = false;
}

void MessageBoxes::CloseNotice() {
  // The exchange lowers the flag at once, so a second call for the same notice neither counts nor
  // closes anything.
  if (!std::exchange(noticeOpen_, false)) return;
  ++noticesClosedByCode_;
  // With a queued answer in place of the box notice_ is null, and only the flag and the counter
  // change. For a real box done() ends the nested loop, and ShowNotice carries on after its
  // exec().
  if (notice_) notice_->done(QMessageBox::Ok);
}

// Questions share the history with the boxes but have their own answers, so a queued box answer is
// never used up by a question.
bool MessageBoxes::Ask(QWidget* parent, const MessageRequest& request) {
  history_.append(request);
  if (!questionAnswers_.empty()) {
    const bool yes = questionAnswers_.front();
    questionAnswers_.pop_front();
    return yes;
  }
  const QString caption = request.caption.isEmpty() ? ToQString(kAppName) : request.caption;
  QString text = request.text;
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No, parent);
  box.setTextFormat(Qt::PlainText);
  // A stray Enter must not answer for the operator.
  box.setDefaultButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

void MessageBoxes::Preanswer(Answer answer) { answers_.push_back(std::move(answer)); }

// Reads the parts in twos, label then patterns. "Images|*.bmp;*.jpg|" splits into "Images",
// "*.bmp;*.jpg" and an empty part, and gives "Images (*.bmp *.jpg)"; the loop condition drops the
// last part because it has no partner.
QStringList NameFiltersFromPairs(const QString& pairs) {
  QStringList filters;
  const QStringList parts = pairs.split(QLatin1Char('|'));
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    const QString label = parts[i].trimmed();
    QString patterns = parts[i + 1];
    patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    // Qt reads the patterns from the parentheses of the label.
    const QString inParentheses = QLatin1Char('(') + patterns + QLatin1Char(')');
    // A label that already ends up with the same parentheses, such as "CSV files (*.csv)" for
    // "*.csv", is kept as it is.
    filters.append(label.contains(inParentheses) ? label : label + QLatin1Char(' ') + inParentheses);
  }
  return filters;
}

std::optional<QString> FileDialogs::Run(QWidget* parent, const FileDialogRequest& request) {
  history_.append(request);
  if (!answers_.empty()) {
    // Both values are copied out before pop_front destroys the entry they come from.
    const bool chosen = answers_.front().has_value();
    const QString path = answers_.front().value_or(QString());
    answers_.pop_front();
    if (!chosen) return std::nullopt;
    return path;
  }

  const bool save = request.Mode == FileDialogMode::Save;
  QFileDialog dialog(parent, save ? QObject::tr("Save As") : QObject::tr("Open"));
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(request.FileMustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  if (!request.OverwritePrompt) dialog.setOption(QFileDialog::DontConfirmOverwrite);
  const QStringList filters = NameFiltersFromPairs(ToQString(request.Filter));
  if (!filters.isEmpty()) dialog.setNameFilters(filters);
  QString suffix = ToQString(request.DefaultExtension);
  // The extension may come with or without its dot: ".csv" is handed on as "csv".
  if (suffix.startsWith(QLatin1Char('.'))) suffix.remove(0, 1);
  dialog.setDefaultSuffix(suffix);

  const QString initial = ToQString(request.InitialPath);
  if (!initial.isEmpty()) {
    const QFileInfo info(initial);
    // A folder is only opened; any other path is split, so that its folder is opened and its file
    // name is filled in.
    if (info.isDir()) {
      dialog.setDirectory(info.absoluteFilePath());
    } else {
      dialog.setDirectory(info.absolutePath());
      dialog.selectFile(info.fileName());
    }
  }

  // The same dialog object runs again after a refused choice, so its filters and settings stay; a
  // cancel leaves the loop with no path.
  for (;;) {
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    const QString chosen = QDir::toNativeSeparators(dialog.selectedFiles().constFirst());
    // A file that need not exist still needs an existing folder.
    if (request.PathMustExist && !QFileInfo(chosen).absoluteDir().exists()) {
      QMessageBox::warning(&dialog, dialog.windowTitle(),
                           QObject::tr("The folder of '%1' does not exist.").arg(chosen));
      continue;
    }
    return chosen;
  }
}

void FileDialogs::Preanswer(std::optional<QString> answer) { answers_.push_back(std::move(answer)); }

}  // namespace kv::qt

#pragma once
// Message boxes and file dialogs of the window. Tests queue answers in
// advance; with nothing queued the real modal box or dialog runs.
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <deque>
#include <functional>
#include <optional>

#include "ui/core/window_services.h"
#include "ui/core/main_view.h"

class QWidget;

namespace kv::qt {

struct MessageRequest {
  QString text;     // as the logic wrote it, "\r\n" included
  QString caption;  // empty: the application's name
  MessageIcon icon = MessageIcon::None;
};

class MessageBoxes {
 public:
  // Runs in place of the box and returns when the "operator" closed it.
  using Answer = std::function<void(const MessageRequest&)>;

  // Modal; the nested event loop keeps timers and received data flowing.
  void Show(QWidget* parent, const MessageRequest& request);

  // A box that CloseNotice may close as well; modal as Show.
  void ShowNotice(QWidget* parent, const MessageRequest& request);
  // Closes the open notice, a real box or one stood in for by an answer.
  void CloseNotice();
  // Notices closed by CloseNotice while open.
  int NoticesClosedByCode() const { return noticesClosedByCode_; }

  // A question with Yes and No; true for Yes.
  bool Ask(QWidget* parent, const MessageRequest& request);

  // Answers the next box. An empty answer closes it at once.
  void Preanswer(Answer answer = {});
  // Answers the next question.
  void PreanswerQuestion(bool yes) { questionAnswers_.push_back(yes); }
  const QList<MessageRequest>& History() const { return history_; }

 private:
  // The queued answer for this box, if any: run and used up.
  bool TakeAnswer(const MessageRequest& request);

  std::deque<Answer> answers_;
  std::deque<bool> questionAnswers_;
  QList<MessageRequest> history_;
  QPointer<QMessageBox> notice_;
  bool noticeOpen_ = false;
  int noticesClosedByCode_ = 0;
};

class FileDialogs {
 public:
  // The chosen full path; none when the operator cancelled.
  std::optional<QString> Run(QWidget* parent, const FileDialogRequest& request);

  // Answers the next dialog with a path, or with a cancel (nullopt).
  void Preanswer(std::optional<QString> answer);
  const QList<FileDialogRequest>& History() const { return history_; }

 private:
  std::deque<std::optional<QString>> answers_;
  QList<FileDialogRequest> history_;
};

// "CSV files (*.csv)|*.csv|" as Qt name filters: "CSV files (*.csv)".
QStringList NameFiltersFromPairs(const QString& pairs);

}  // namespace kv::qt

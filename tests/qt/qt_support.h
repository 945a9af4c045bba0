#pragma once
// Helpers for the window tests: a way to act on a modal window once it is
// open (the test itself is blocked in its exec() meanwhile). Whatever
// happens inside, every helper closes what it found, so a failed check fails
// its test instead of hanging it.
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <QtTest>
#include <functional>

#include "platform/trace.h"

namespace kv::test {

inline QString SampleFile(const char* name) {
  return QStringLiteral(KV_SOURCE_DIR "/samples/") + QString::fromLatin1(name);
}

namespace detail {

// Windows a helper is acting on right now: the stray closer leaves them to it.
inline QSet<const QWidget*>& Claimed() {
  static QSet<const QWidget*> claimed;
  return claimed;
}

// The test function (and data row) running now.
inline QByteArray CurrentTest() {
  return QByteArray(QTest::currentTestFunction()) + '/' + QByteArray(QTest::currentDataTag());
}

// Where a failure is reported: for the helpers below their caller's line,
// through default arguments (clang 14 with libstdc++ lacks source_location).
struct Where {
  const char* file;
  int line;
};

inline void Fail(const QString& message, const Where& where) {
  QTest::qFail(qPrintable(message), where.file, where.line);
}

// Ends a window's own event loop the way its Cancel would, whatever the
// window makes of Escape or of its Cancel button.
inline void Close(QWidget* window) {
  if (auto* dialog = qobject_cast<QDialog*>(window)) {
    dialog->done(QDialog::Rejected);
  } else {
    window->close();
  }
}

inline QString Describe(const QWidget* window) {
  return QStringLiteral("%1 '%2'").arg(QString::fromLatin1(window->metaObject()->className()), window->windowTitle());
}

// Polls for a window; runs action on it once, then closes it if it is still
// open. A helper outliving its test function (its window never came) stays
// away from the next test's windows.
inline void WhenOpen(std::function<QWidget*()> find, std::function<void(QWidget*)> action, int timeoutMs,
                     const char* what, const Where& where) {
  auto* timer = new QTimer;
  QElapsedTimer clock;
  clock.start();
  const QByteArray owner = CurrentTest();
  QObject::connect(timer, &QTimer::timeout, [=] {
    QWidget* found = CurrentTest() == owner ? find() : nullptr;
    if (found == nullptr && CurrentTest() == owner && clock.elapsed() < timeoutMs) return;
    timer->stop();
    timer->deleteLater();
    if (found == nullptr) {
      if (CurrentTest() == owner) Fail(QStringLiteral("no %1 opened within %2 ms").arg(what).arg(timeoutMs), where);
      return;
    }
    const QPointer<QWidget> window(found);
    Claimed().insert(found);
    action(found);
    Claimed().remove(found);
    if (window && window->isVisible()) {
      // A failed check returned early; otherwise the action forgot to close.
      if (!QTest::currentTestFailed()) Fail(Describe(window) + QStringLiteral(" was left open"), where);
      Close(window);
    }
  });
  timer->start(10);
}

}  // namespace detail

// Runs action on the first modal window of type T that opens within the
// time limit. The action runs inside that window's event loop; the window
// is closed afterwards if the action left it open.
template <class T>
void WhenModal(std::function<void(T*)> action, int timeoutMs = 10000, const char* file = __builtin_FILE(),
               int line = __builtin_LINE()) {
  detail::WhenOpen([]() -> QWidget* { return qobject_cast<T*>(QApplication::activeModalWidget()); },
                   [action = std::move(action)](QWidget* window) { action(static_cast<T*>(window)); }, timeoutMs,
                   "modal window", {file, line});
}

// The same for a popup menu (context menus are popups, not modal windows).
inline void WhenPopupMenu(std::function<void(QMenu*)> action, int timeoutMs = 10000,
                          const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
  detail::WhenOpen([]() -> QWidget* { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); },
                   [action = std::move(action)](QWidget* menu) { action(static_cast<QMenu*>(menu)); }, timeoutMs,
                   "popup menu", {file, line});
}

// Closes any modal dialog - message box, file dialog or another - that
// nobody answered within the time limit and no helper is acting on, and
// fails the running test: an unexpected dialog must not hang it.
class StrayDialogCloser {
 public:
  explicit StrayDialogCloser(int afterMs = 3000) {
    QObject::connect(&timer_, &QTimer::timeout, [this, afterMs] {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (dialog != nullptr && detail::Claimed().contains(dialog)) dialog = nullptr;
      if (dialog != seen_) {
        seen_ = dialog;
        clock_.start();
      } else if (dialog != nullptr && clock_.elapsed() > afterMs) {
        ++closed;
        detail::Fail(detail::Describe(dialog) + QStringLiteral(" was open for %1 ms with nobody to answer it").arg(afterMs),
                     {__FILE__, __LINE__});
        detail::Close(dialog);
      }
    });
    timer_.start(100);
  }
  int closed = 0;

 private:
  QTimer timer_;
  QPointer<QDialog> seen_;
  QElapsedTimer clock_;
};

}  // namespace kv::test

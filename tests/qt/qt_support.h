#pragma once
// Helpers for the window tests: a titler cue that records, and a way to act
// on a modal window once it is open (the test itself is blocked in its
// exec() meanwhile).
#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/titler_cue.h"
#include "platform/trace.h"

namespace kv::test {

class RecordingCue final : public TitlerCue {
 public:
  void Post(uint32_t hotKeyLParam) override { posts.push_back(hotKeyLParam); }
  std::vector<uint32_t> posts;
};

inline QString SampleFile(const char* name) {
  return QStringLiteral(KV_SOURCE_DIR "/samples/") + QString::fromLatin1(name);
}

// Runs action on the first modal window of type T that opens within the
// time limit. The action runs inside that window's event loop.
template <class T>
void WhenModal(std::function<void(T*)> action, int timeoutMs = 10000) {
  auto* timer = new QTimer;
  auto* clock = new QElapsedTimer;
  clock->start();
  QObject::connect(timer, &QTimer::timeout, [timer, clock, action = std::move(action), timeoutMs] {
    T* window = qobject_cast<T*>(QApplication::activeModalWidget());
    if (window == nullptr && clock->elapsed() < timeoutMs) return;
    timer->stop();
    timer->deleteLater();
    delete clock;
    if (window != nullptr) action(window);
  });
  timer->start(10);
}

// The same for a popup menu (context menus are popups, not modal windows).
inline void WhenPopupMenu(std::function<void(QMenu*)> action, int timeoutMs = 10000) {
  auto* timer = new QTimer;
  auto* clock = new QElapsedTimer;
  clock->start();
  QObject::connect(timer, &QTimer::timeout, [timer, clock, action = std::move(action), timeoutMs] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (menu == nullptr && clock->elapsed() < timeoutMs) return;
    timer->stop();
    timer->deleteLater();
    delete clock;
    if (menu != nullptr) action(menu);
  });
  timer->start(10);
}

// Closes a message box that nobody answered within the time limit, so that
// an unexpected box fails its test instead of hanging it.
class StrayBoxCloser {
 public:
  explicit StrayBoxCloser(int afterMs = 3000) {
    QObject::connect(&timer_, &QTimer::timeout, [this, afterMs] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box != seen_) {
        seen_ = box;
        clock_.start();
      } else if (box != nullptr && clock_.elapsed() > afterMs) {
        ++closed;
        box->reject();
      }
    });
    timer_.start(100);
  }
  int closed = 0;

 private:
  QTimer timer_;
  QPointer<QMessageBox> seen_;
  QElapsedTimer clock_;
};

}  // namespace kv::test

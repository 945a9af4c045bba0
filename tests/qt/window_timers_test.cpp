// The timers of a jump, timed for the titling program.
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <cstdint>
#include <utility>
#include <vector>

#include "qt/window_rig.h"
#include "ui/qt/kestrelview_dlg.h"
#include "ui/qt/prompts.h"

using kv::test::Harness;

void WindowTest::jumpTimersArePrecise() {
  // The repeat cues and the Last file are timed for the titling program:
  // a coarse timer may be 5 % off.
  QTemporaryDir results;
  Harness h;
  QVERIFY(h.Start());
  h.Settings().ResultPath = results.filePath("Result.csv").toStdU16String();
  const QByteArray jump = "$BibCurrent:30;$R1SpeedCurrent:92.5;$R1DistanceCurrent:131.5;$ClearList;";
  h.window->Controller().OnFeedBytes(reinterpret_cast<const unsigned char*>(jump.constData()),
                                       static_cast<size_t>(jump.size()));
  QCOMPARE(h.cue.posts, (std::vector<uint32_t>{kv::kHotKeyF10, kv::kHotKeyF11}));
  const std::pair<int, int> started[] = {
      {kv::kSpeedRepeatTimer, 3000}, {kv::kDistanceRepeatTimer, 3000}, {kv::kLastTimer, 500}};
  for (const auto& [id, period] : started) {
    const QTimer* timer = h.window->WindowTimer(id);
    QVERIFY2(timer != nullptr && timer->isActive(), qPrintable(QString("timer %1").arg(id)));
    QCOMPARE(timer->interval(), period);
    QCOMPARE(timer->timerType(), Qt::PreciseTimer);
  }
}

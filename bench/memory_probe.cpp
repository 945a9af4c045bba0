// The real main window, offscreen, with a project of N competitors loaded
// through its "Load..." button, optionally followed by a small project.
// Prints the resident and peak memory; run it under /usr/bin/time -v for
// the figure of the whole process. With --import and --show it puts a start
// list on screen for a screenshot instead (QT_QPA_PLATFORM=xcb).
//
//   /usr/bin/time -v build/bench/bench/memory_probe 10000
//   /usr/bin/time -v build/bench/bench/memory_probe 10000 --then-small
//   /usr/bin/time -v build/bench/bench/memory_probe 0
//   QT_QPA_PLATFORM=xcb DISPLAY=:35 build/bench/bench/memory_probe 0 --import samples/players.csv --show 10
#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "files/project_file.h"
#include "platform/trace.h"
#include "text/utf.h"
#include "ui/qt/kestrelview_dlg.h"
#include "ui/qt/prompts.h"

namespace {

class NoCue final : public kv::TitlerCue {
 public:
  bool Post(uint32_t) override { return true; }
};

kv::PlayerRecord Competitor(int i) {
  kv::PlayerRecord r;
  r.Bip = i + 1;
  r.Region = u"NOR";
  r.Flag = u"nor.png";
  r.Name = (i % 3 == 0 ? u"J\u00F8rgen Str\u00F8m " : u"Jumper Number ") + kv::AsciiToUtf16(std::to_string(i));
  r.Race = 1;
  r.Pos = i + 1;
  r.TcpName = u"JUMPER " + kv::AsciiToUtf16(std::to_string(i));
  for (int run = 0; run < 2; ++run) {
    r.Speed[run] = u"91.4";
    r.Distance[run] = u"128.5";
    r.Wind[run] = u"-4.2";
    r.Rank[run] = 1 + (i * 7) % 50;
    r.Points[run] = 1200 + run * 1300 + i % 100;
    for (std::u16string& mark : r.Referee[run]) mark = u"18.5";
  }
  return r;
}

// Written line by line, so that making the file adds nothing to the peak.
bool WriteProject(const QString& path, int count) {
  std::ofstream out(path.toStdString(), std::ios::binary);
  const char16_t mark = 0xFEFF;
  out.write(reinterpret_cast<const char*>(&mark), sizeof mark);
  for (int i = 0; i < count; ++i) {
    const std::u16string line = kv::ProjectLine(Competitor(i)) + u"\r\n";
    out.write(reinterpret_cast<const char*>(line.data()), static_cast<std::streamsize>(line.size() * 2));
  }
  return static_cast<bool>(out);
}

long StatusKiB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
  bool thenSmall = false;
  QString importFile;
  int showSeconds = 0;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--then-small") == 0) thenSmall = true;
    if (std::strcmp(argv[i], "--import") == 0 && i + 1 < argc) importFile = QString::fromLocal8Bit(argv[++i]);
    if (std::strcmp(argv[i], "--show") == 0 && i + 1 < argc) showSeconds = std::atoi(argv[++i]);
  }

  QTemporaryDir dir;
  const QString big = dir.filePath("big.KestrelProj");
  const QString small = dir.filePath("small.KestrelProj");
  if (!WriteProject(big, count) || !WriteProject(small, 4)) {
    std::fprintf(stderr, "cannot write the projects\n");
    return 1;
  }

  kv::qt::MessageBoxes messages;
  kv::qt::FileDialogs files;
  NoCue cue;
  kv::NullTraceSink trace;
  kv::qt::CKestrelviewDlg window({&messages, &files, &cue, &trace},
                                 QStringLiteral(KV_SOURCE_DIR "/samples/race.csv").toStdU16String());
  if (!window.InitDialog()) return 1;
  window.show();
  QApplication::processEvents();

  auto load = [&](const QString& path) {
    files.Preanswer(path);
    window.Control<QPushButton>(kv::qt::CKestrelviewDlg::kIdLoadProject)->click();
    QApplication::processEvents();
  };
  if (count > 0) load(big);
  if (!importFile.isEmpty()) {
    files.Preanswer(importFile);
    window.Control<QPushButton>(kv::qt::CKestrelviewDlg::kIdImport)->click();
  }
  if (showSeconds > 0) {
    QTimer::singleShot(showSeconds * 1000, &application, &QApplication::quit);
    QApplication::exec();
  }
  const long loadedKiB = StatusKiB("VmRSS:");
  if (thenSmall) load(small);
  std::printf("competitors=%d rows=%zu rss_after_load=%ld KiB rss_now=%ld KiB peak=%ld KiB\n", count,
              window.State().Players.size(), loadedKiB, StatusKiB("VmRSS:"), StatusKiB("VmHWM:"));
  return messages.History().isEmpty() ? 0 : 1;
}

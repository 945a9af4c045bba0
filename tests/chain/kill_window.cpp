// The real window in a process of its own, so that a test can kill it with
// SIGKILL at any moment and start it again on the same journal. Every box is
// closed at once and every question answered Yes, as by an operator who
// restores whatever is offered.
//
//   kill_window JOURNAL_FOLDER RESULT_FOLDER
//
// KV_JOURNAL_ROLLOVER_BYTES, when set, is the journal log's size at which
// a new snapshot is taken. After "ready", each move of the parser into
// another section is told as "section <0|1|2>" (none, a jump, a result
// list), and each snapshot as "snapshot <section> <bytes of the record
// begun>".
//
// After start it prints "ready <competitors> <run2 0|1> <boxes and questions
// so far>", then reads commands from stdin, one a line, and prints
// "done <command>" after each:
//   import PATH      Import Player's Info with PATH; "done import <competitors>"
//   watch PORT       tick "Watch" for 127.0.0.1:PORT
//   unwatch          clear "Watch"
//   run2 0|1         clear or tick "Run2"
//   select BIB       Player Info of BIB (a row of the list) answered with
//                    "Select as Current"
//   stopped          wait until the server has hung up, "Watch" is off and
//                    Current.csv and Last.csv are written
//   save PATH        Save Project to PATH
//   tables           start and result tables of run 1, then of run 2
//   exit             Exit
#include <unistd.h>

#include <QApplication>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTableView>
#include <cstdio>
#include <cstdlib>

#include "chain/chain_rig.h"
#include "ui/qt/player_info.h"

using namespace kv::chain;

namespace {

// Far more than a competition brings: a restore question, the
// "Start TCP Watching" box and one "TCP server stopped" per connection.
constexpr int kAnswers = 200;

class Driver : public QObject {
 public:
  explicit Driver(Application& app) : app_(app), notifier_(STDIN_FILENO, QSocketNotifier::Read) {
    connect(&notifier_, &QSocketNotifier::activated, this, [this] { ReadInput(); });
    generation_ = app_.Controller().JournalGeneration();
    // Every received block is an event of its own: before the next event is
    // the moment right after the block whose end took a snapshot.
    QCoreApplication::instance()->installEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    const kv::ScoringStreamParser& parser = app_.Controller().Parser();
    if (parser.Section() != section_) {
      section_ = parser.Section();
      Say(QString("section %1").arg(static_cast<int>(section_)));
    }
    const uint64_t generation = app_.Controller().JournalGeneration();
    // 0: the journal closed at Exit.
    if (generation != generation_ && generation != 0) {
      generation_ = generation;
      Say(QString("snapshot %1 %2").arg(static_cast<int>(parser.Section())).arg(parser.RecordLength()));
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  void ReadInput() {
    char chunk[4096];
    const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (got <= 0) {
      // The test went away: nothing will come any more.
      notifier_.setEnabled(false);
      QCoreApplication::exit(2);
      return;
    }
    input_.append(chunk, static_cast<qsizetype>(got));
    qsizetype end;
    while ((end = input_.indexOf('\n')) >= 0) {
      const QString line = QString::fromUtf8(input_.left(end)).trimmed();
      input_.remove(0, end + 1);
      if (!line.isEmpty()) Run(line);
    }
  }

  static void Say(const QString& line) {
    std::fputs(qPrintable(line + "\n"), stdout);
    std::fflush(stdout);
  }

  void Run(const QString& line) {
    const QString command = line.section(' ', 0, 0);
    const QString argument = line.section(' ', 1);
    if (command == "import") {
      app_.Import(argument);
      Say(QString("done import %1").arg(app_.State().Players.size()));
      return;
    } else if (command == "watch") {
      app_.Watch(static_cast<quint16>(argument.toUInt()));
    } else if (command == "unwatch") {
      app_.Unwatch();
    } else if (command == "select") {
      if (!Select(argument.toInt())) {
        Say("error no row for bib " + argument);
        return;
      }
    } else if (command == "run2") {
      app_.Run2(argument == "1");
    } else if (command == "stopped") {
      // Every byte the server sent has been read once it is seen gone; then
      // Current.csv at the next tick and Last.csv when its timer fires.
      const auto settled = [this] {
        const QTimer* last = app_.window->WindowTimer(kv::kLastTimer);
        return !app_.Controller().Connection().Watching() && !app_.State().CurrentChanged &&
               !(last && last->isActive());
      };
      QElapsedTimer clock;
      clock.start();
      while (!settled() && clock.elapsed() < 30000) QTest::qWait(5);
      if (!settled()) {
        Say("error still watching");
        return;
      }
    } else if (command == "save") {
      app_.files.Preanswer(argument);
      app_.Controller().OnSaveProject();
    } else if (command == "tables") {
      for (const bool run2 : {false, true}) {
        app_.Run2(run2);
        app_.Controller().OnSaveStart();
        app_.Controller().OnSaveResult();
      }
    } else if (command == "exit") {
      app_.Controller().OnExit();
      Say("done exit");
      QCoreApplication::exit(0);
      return;
    } else {
      Say("error unknown command " + line);
      return;
    }
    Say("done " + command);
  }

  // The list's double-click on the row of bib, with Player Info answered
  // "Select as Current"; false when no row shows bib.
  bool Select(int bib) {
    const auto* list = app_.window->Control<QTableView>(CKestrelviewDlg::kIdStandings);
    for (int row = 0; row < list->model()->rowCount(); ++row) {
      if (app_.window->StandingsCellText(row, 2) != QString::number(bib).toStdU16String()) continue;
      kv::test::WhenModal<kv::qt::CPlayerInfo>(
          [](kv::qt::CPlayerInfo* dialog) { dialog->SelectAsCurrentButton()->click(); });
      app_.Controller().OnStandingsDoubleClick(row);
      return true;
    }
    return false;
  }

  Application& app_;
  QSocketNotifier notifier_;
  uint64_t generation_ = 0;
  kv::FeedSection section_ = kv::kNoSection;
  QByteArray input_;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication qapp(argc, argv);
  const QStringList args = qapp.arguments();
  if (args.size() != 3) {
    std::fprintf(stderr, "usage: kill_window JOURNAL_FOLDER RESULT_FOLDER\n");
    return 2;
  }
  Application app;
  for (int i = 0; i < kAnswers; ++i) {
    app.messages.Preanswer();
    app.messages.PreanswerQuestion(true);
  }
  app.Controller().SetJournalFolder((args[1] + "/").toStdU16String());
  if (const char* rollover = std::getenv("KV_JOURNAL_ROLLOVER_BYTES")) {
    app.Controller().SetJournalRolloverBytes(std::strtoull(rollover, nullptr, 10));
  }
  // Before the restore, which writes Last.csv there.
  app.Settings().ResultPath = (args[2] + "/Result.csv").toStdU16String();
  if (!app.Start()) {
    std::fprintf(stderr, "kill_window: the window did not start\n");
    return 1;
  }
  std::printf("ready %zu %d %lld\n", app.State().Players.size(), app.window->IsRun2Checked() ? 1 : 0,
              static_cast<long long>(app.messages.History().size()));
  std::fflush(stdout);
  Driver driver(app);
  return qapp.exec();
}

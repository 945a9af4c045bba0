// Start-up and the five settings, in a configuration folder of the test's
// own.
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTcpServer>
#include <QtTest>

#include "qt/qt_support.h"
#include "ui/qt/ip_address_edit.h"
#include "ui/qt/kestrelview_app.h"
#include "ui/qt/kestrelview_dlg.h"
#include "ui/qt/prompts.h"
#include "ui/qt/tcp_settings_dlg.h"

using kv::qt::CKestrelviewApp;
using kv::qt::CKestrelviewDlg;

namespace {

// Values as the file holds them. They stay QVariant because a key that was never written comes
// back invalid, which a conversion would hide: toInt() on it gives 0.
struct Stored {
  QVariant project, players, result, ip, port;
};

}  // namespace

class AppTest : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test calls this once, before the other slots. setPath() affects only QSettings objects made
  // later, so it must come before the first profile is opened.
  void initTestCase() {
    QVERIFY(config_.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config_.path());
  }

  // Runs before each test, so none starts with what another one stored.
  void init() { QFile::remove(SettingsFile()); }

  void firstRunStoresTheDefaults() {
    kv::Settings* seen = nullptr;
    QString project = "unset";
    uint32_t ip = 0;
    int32_t port = 0;
    // Armed before InitInstance(), which comes back only after the window has closed. The handler
    // copies the values while the window is alive; afterwards "seen" is only compared with null,
    // not followed.
    kv::test::WhenModal<CKestrelviewDlg>([&](CKestrelviewDlg* window) {
      seen = &window->Settings();
      project = QString::fromStdU16String(seen->ProjectPath);
      ip = seen->ServerIp;
      port = seen->ServerPort;
      window->Control<QPushButton>(CKestrelviewDlg::kIdExit)->click();
    });
    CKestrelviewApp app;
    QCOMPARE(app.InitInstance(Options()), 0);
    QVERIFY(seen != nullptr);
    QVERIFY(project.isEmpty());
    QCOMPARE(ip, uint32_t{0x7F000001});
    QCOMPARE(port, int32_t{25000});

    // Organisation, then the executable's base name.
    QVERIFY2(QFileInfo::exists(SettingsFile()), qPrintable(SettingsFile()));
    const Stored stored = Read();
    QCOMPARE(stored.project, QVariant(QString()));
    QCOMPARE(stored.players, QVariant(QString()));
    QCOMPARE(stored.result, QVariant(QString()));
    // The same address as above in decimal: 0x7F000001 is 127 * 16777216 + 1, or 127.0.0.1.
    QCOMPARE(stored.ip.toUInt(), 2130706433u);
    QCOMPARE(stored.port.toInt(), 25000);
  }

  // Off by default; a stored port starts the server with the window and
  // is stored again at the end.
  void liveDataSettings() {
    {
      kv::test::WhenModal<CKestrelviewDlg>([](CKestrelviewDlg* window) {
        window->Control<QPushButton>(CKestrelviewDlg::kIdExit)->click();
      });
      QCOMPARE(CKestrelviewApp().InitInstance(Options()), 0);
      QSettings profile(QStringLiteral("Veltrix-Works"), QCoreApplication::applicationName());
      QCOMPARE(profile.value("LiveData_Port").toInt(), 0);
      QCOMPARE(profile.value("LiveData_AllowOthers").toInt(), 0);
    }
    // listen() without a port number lets the system pick one. The probe must be closed before the
    // run, because the application is to listen on that number itself.
    QTcpServer probe;  // a free port, let go again
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    const int port = probe.serverPort();
    probe.close();
    {
      // The braces end the life of this QSettings before the application starts; its destructor
      // writes the value to the file.
      QSettings profile;
      profile.setValue("LiveData_Port", port);
    }
    bool running = false;
    kv::test::WhenModal<CKestrelviewDlg>([&](CKestrelviewDlg* window) {
      running = window->Controller().Live().Running() && window->Controller().Live().Port() == port;
      window->Control<QPushButton>(CKestrelviewDlg::kIdExit)->click();
    });
    QCOMPARE(CKestrelviewApp().InitInstance(Options()), 0);
    QVERIFY(running);
    QVERIFY(messages_.History().isEmpty());
    QSettings profile(QStringLiteral("Veltrix-Works"), QCoreApplication::applicationName());
    QCOMPARE(profile.value("LiveData_Port").toInt(), port);
  }

  // Two runs with separate application objects. The first changes the values through the file
  // prompt, the TCP dialog and the settings themselves; the second only reads, so it sees what the
  // first one stored.
  void settingsSurviveARestart() {
    const QString resultPath = config_.filePath("show/Result.csv");
    kv::test::WhenModal<CKestrelviewDlg>([&](CKestrelviewDlg* window) {
      files_.Preanswer(resultPath);
      window->Control<QPushButton>(CKestrelviewDlg::kIdResultDir)->click();
      kv::test::WhenModal<kv::qt::CTCPSettingsDlg>([](kv::qt::CTCPSettingsDlg* dialog) {
        dialog->AddressEdit()->SetAddress(0x7F010203);
        dialog->PortEdit()->setText("4000");
        dialog->OkButton()->click();
      });
      window->Control<QPushButton>(CKestrelviewDlg::kIdTcpSettings)->click();
      window->Settings().ProjectPath = u"/shows/final.KestrelProj";
      window->Settings().PlayersCsvPath = u"/shows/start list.csv";
      window->Control<QPushButton>(CKestrelviewDlg::kIdExit)->click();
    });
    QCOMPARE(CKestrelviewApp().InitInstance(Options()), 0);

    std::u16string project, players, result;
    uint32_t ip = 0;
    int32_t port = 0;
    kv::test::WhenModal<CKestrelviewDlg>([&](CKestrelviewDlg* window) {
      project = window->Settings().ProjectPath;
      players = window->Settings().PlayersCsvPath;
      result = window->Settings().ResultPath;
      ip = window->Settings().ServerIp;
      port = window->Settings().ServerPort;
      window->Control<QPushButton>(CKestrelviewDlg::kIdExit)->click();
    });
    QCOMPARE(CKestrelviewApp().InitInstance(Options()), 0);
    QCOMPARE(project, std::u16string(u"/shows/final.KestrelProj"));
    QCOMPARE(players, std::u16string(u"/shows/start list.csv"));
    QCOMPARE(QString::fromStdU16String(result), QDir::toNativeSeparators(resultPath));
    QCOMPARE(ip, uint32_t{0x7F010203});
    QCOMPARE(port, int32_t{4000});
  }

  void withoutRaceListTheToolEndsAndKeepsTheSettings() {
    {
      QSettings profile;
      profile.setValue("Project_Path", "/p.KestrelProj");
      profile.setValue("IP", 0x7F000002u);
      profile.setValue("Port", 26000);
    }
    QTemporaryDir empty;
    CKestrelviewApp::Options options = Options();
    options.raceListPath = empty.filePath("race.csv").toStdU16String();
    messages_.Preanswer();
    QCOMPARE(CKestrelviewApp().InitInstance(options), 0);
    QCOMPARE(messages_.History().size(), 1);
    QVERIFY(messages_.History().first().text.startsWith("There is no file with race list!"));

    const Stored stored = Read();
    QCOMPARE(stored.project.toString(), QString("/p.KestrelProj"));
    QCOMPARE(stored.players.toString(), QString());
    QCOMPARE(stored.ip.toUInt(), 0x7F000002u);
    QCOMPARE(stored.port.toInt(), 26000);
  }

 private:
  // The application gets pointers to the members, not copies, so answers queued by a test reach it
  // and the message history can be read after the run.
  CKestrelviewApp::Options Options() {
    CKestrelviewApp::Options options;
    options.raceListPath = kv::test::SampleFile("race.csv").toStdU16String();
    options.messages = &messages_;
    options.files = &files_;
    return options;
  }

  QString SettingsFile() const {
    return config_.filePath("Veltrix-Works/" + QCoreApplication::applicationName() + ".conf");
  }

  // The braces fill Stored by position, so the keys must stay in the order of its fields.
  static Stored Read() {
    QSettings profile(QStringLiteral("Veltrix-Works"), QCoreApplication::applicationName());
    return {profile.value("Project_Path"), profile.value("PlayersCSV_Path"), profile.value("ResultCSV_Path"),
            profile.value("IP"), profile.value("Port")};
  }

  QTemporaryDir config_;
  kv::qt::MessageBoxes messages_;
  kv::qt::FileDialogs files_;
  kv::test::StrayDialogCloser strayDialogs_;
};

QTEST_MAIN(AppTest)
#include "app_test.moc"

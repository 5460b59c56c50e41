// The program from the command line: the headless Run (--print with title clicks) on a saved
// page and on a served one, the HR file around it, the map lookup (--map) with its hosts from
// the command line and the ini file, and the errors with their exit status.
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "tests/windows/window_fixture.h"

namespace zkw::test {

// Starts the built program as a child process and compares its exit status, output and error text
// with what is expected. Each call of Run returns one of these records and works in the scratch
// directory, which is new for each test, so HR.txt, the ini file and List are found there and
// nowhere else. Files are laid out before the call and read back after it. The local server lives
// in the test process and answers while Run's event loop turns. A status of -1 stands for a run
// that never ended normally.
struct ProgramRun {
  int Status = -1;
  QString Out;
  QString Err;
};

class ProgramTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<LocalHttpServer> Server_;
  std::unique_ptr<QTemporaryDir> Dir_;

  // Runs zkw-sozai in the scratch directory; the event loop keeps serving pages meanwhile.
  ProgramRun Run(const QStringList& args,
                 const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(Dir_->path());
    // Three things end the loop: the program finishes, it reports an error such as a failed start,
    // or two minutes pass.
    QEventLoop loop;
    connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    connect(&process, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    process.start(QStringLiteral(TARNIX_BIN_DIR "/zkw-sozai"), args);
    loop.exec();
    ProgramRun run;
    // Only a normal end yields the exit code; a crash, a failed start or a timeout gives -1.
    run.Status =
        process.state() == QProcess::NotRunning && process.exitStatus() == QProcess::NormalExit
            ? process.exitCode()
            : -1;
    // The kill comes after Status is set, so a run that timed out keeps its -1. Waiting afterwards
    // makes sure that the process is gone before its QProcess is destroyed.
    if (process.state() != QProcess::NotRunning) process.kill(), process.waitForFinished();
    run.Out = QString::fromUtf8(process.readAllStandardOutput());
    // The browser engine talks on the error stream too; keep the program's own lines.
    for (const QString& line : QString::fromUtf8(process.readAllStandardError()).split('\n'))
      if (!line.isEmpty() && !line.startsWith(' ') && !line.contains(QStringLiteral("qt.")) &&
          !line.contains(QStringLiteral("QStandardPaths")) &&
          !line.contains(QStringLiteral("graphics backend")))
        run.Err += line + '\n';
    return run;
  }

  // Must return void, because QVERIFY leaves the function with a plain return.
  void WriteFile(const QString& name, const QByteArray& content) {
    QFile file(Dir_->filePath(name));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
  }

  // QVERIFY cannot be used in a function with a result, so a file that is absent shows up as the
  // marker text.
  QByteArray ReadFile(const QString& name) {
    QFile file(Dir_->filePath(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
  }

 private slots:
  void initTestCase() {
    Server_ = std::make_unique<LocalHttpServer>();
    QVERIFY(Server_->isListening());
  }
  // Qt Test calls this before each test and each data row; the assignment deletes the directory of
  // the one before.
  void init() { Dir_ = std::make_unique<QTemporaryDir>(); }

  void printsTheSamplePage() {
    WriteFile("HR.txt", "31\r\n");
    const ProgramRun run =
        Run({"--page", QStringLiteral(TARNIX_SOURCE_DIR "/samples/sozai.html"), "--print"});
    QCOMPARE(run.Err, QString());
    QCOMPARE(run.Status, 0);
    // The last column tells whether the HR would be drawn red: 45 is above the user's 31, while 31
    // itself, 8 and the empty HR are not. The entity in the third field from the end of the 8 row
    // is printed as it stands, and the count follows the rows.
    QCOMPARE(run.Out, QStringLiteral("HR\t地図\tエリア\t季節\t時間\t入手方法\tred\n"
                                     "45\t砂漠\t7\t寒冷期\t夜\t報酬\t1\n"
                                     "31\t火山\t\t温暖期\t昼\t剥ぎ取り\t0\n"
                                     "8\t沼地\t5\t温暖期\t昼\t採掘 &amp; 報酬\t0\n"
                                     "\t密林\t3\t繁殖期\t夜\t採取\t0\n"
                                     "4件\n"));
    QCOMPARE(ReadFile("HR.txt"), QByteArray("31\r\n"));
    // List is left empty, the result table is gone.
    QStringList tables = QDir(Dir_->path()).entryList({"*.dat"}, QDir::Files);
    QCOMPARE(tables, QStringList{"List.dat"});
  }

  void printsAfterTitleClicks() {
    Server_->Serve("/page", MaterialPage({{"a", "10", "密林", "1", "s", "t", "x"},
                                          {"b", "", "砂漠", "2", "s", "t", "y"},
                                          {"c", "20", "沼地", "3", "s", "t", "z"}}));
    // HR ascending, then 季節 (未対応, the direction flips all the same), then 地図 ascending.
    const ProgramRun run = Run({"--page", Server_->Url("/page"), "--print", "--click", "0",
                                "--click", "3", "--click", "1"});
    // An unsupported column only writes its message to the error stream; the run still counts as
    // successful.
    QCOMPARE(run.Status, 0);
    QCOMPARE(run.Err, QStringLiteral("未対応\n"));
    // There is no HR.txt here, so the user's HR is 0 and both 10 and 20 are marked red, but not
    // the empty one.
    QCOMPARE(run.Out, QStringLiteral("HR\t地図\tエリア\t季節\t時間\t入手方法\tred\n"
                                     "10\t密林\t1\ts\tt\tx\t1\n"
                                     "20\t沼地\t3\ts\tt\tz\t1\n"
                                     "\t砂漠\t2\ts\tt\ty\t0\n"
                                     "3件\n"));
    // The file is created even though it was missing, with a line break for the empty value.
    QCOMPARE(ReadFile("HR.txt"), QByteArray("\r\n"));
  }

  // A lookup that succeeds writes the address to the output and ends with 0. One that fails writes
  // only to the error stream and ends with 1.
  void mapAddress_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    QTest::newRow("page") << QStringList{"--map", "密林", "BC"} << 0
                          << "http://wiki.dolganes.example/index.php?%CC%A9%CE%D3#r4511cfb\n"
                          << "";
    QTest::newRow("wiki host") << QStringList{"--wiki", "http://w.test", "--map", "沼地", "9"} << 0
                               << "http://w.test/index.php?%BE%C2%C3%CF#mab73eca\n"
                               << "";
    QTest::newRow("code 1") << QStringList{"--map", "雪山", "9"} << 1 << ""
                            << "マップ名かエリアがないか正しくありません\n";
    // The empty string is passed on as a real argument. This map gets its own message even without
    // an area, not the one for a missing area.
    QTest::newRow("code 2") << QStringList{"--map", "塔", ""} << 1 << ""
                            << "塔は攻略サイトに1と2があるので保留\n";
    QTest::newRow("code 4") << QStringList{"--map", "森丘", "3"} << 1 << ""
                            << "攻略サイトに情報なし。今は知らない\n";
  }

  void mapAddress() {
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);
    const ProgramRun run = Run(args);
    QCOMPARE(run.Status, status);
    QCOMPARE(run.Out, out);
    QCOMPARE(run.Err, err);
  }

  void hostsFromTheIniFile() {
    // The file is looked up in the working directory, which Run sets to the scratch directory.
    WriteFile("zkw-sozai.ini", "[Hosts]\nWiki=http://ini.test\n");
    QCOMPARE(Run({"--map", "火山", "10"}).Out,
             QStringLiteral("http://ini.test/index.php?%B2%D0%BB%B3#l08a96da\n"));
    // The command line wins over the ini file.
    QCOMPARE(Run({"--wiki", "http://cmd.test", "--map", "火山", "10"}).Out,
             QStringLiteral("http://cmd.test/index.php?%B2%D0%BB%B3#l08a96da\n"));
  }

  void errors() {
    const ProgramRun missing = Run({"--page", Dir_->filePath("none.html"), "--print"});
    // Status 1 is for work that failed, such as a page that cannot be read.
    QCOMPARE(missing.Status, 1);
    QVERIFY(!missing.Err.isEmpty());
    // Status 2 is for a command line that makes no sense: --click without --print, a column that
    // is no number, or an unknown option.
    QCOMPARE(Run({"--click", "1"}).Status, 2);
    QCOMPARE(Run({"--print", "--click", "x"}).Status, 2);
    QCOMPARE(Run({"--bogus"}).Status, 2);
    // The window without a display.
    QProcessEnvironment bare = QProcessEnvironment::systemEnvironment();
    // All three variables have to go, as each of them alone could still lead Qt to a platform.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) bare.remove(name);
    const ProgramRun window = Run({}, bare);
    QCOMPARE(window.Status, 1);
    QVERIFY(window.Err.contains(QStringLiteral("no display")));
  }
};

}  // namespace zkw::test

int main(int argc, char** argv) {
  // The test shows no window itself, so a QCoreApplication is enough to run the server and the
  // child processes.
  QCoreApplication app(argc, argv);
  zkw::test::ProgramTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "program_test.moc"

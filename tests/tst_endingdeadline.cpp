// The last bound on the program's end: a process asked to end that is stuck anyway is
// gone within two seconds, with status 0, and says so.
#include "ui/EndingDeadline.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {
/// Run as a child by the test: starts the clock and says so, then waits as if stuck in a
/// call that never returns.
constexpr char kStuckArgument[] = "--stuck-after-ending";
} // namespace

class TestEndingDeadline : public QObject
{
    Q_OBJECT
private slots:
    void stuckProcessEndsWithinTwoSeconds();
};

void TestEndingDeadline::stuckProcessEndsWithinTwoSeconds()
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kStuckArgument)});
    QVERIFY(child.waitForStarted());
    QVERIFY(child.waitForReadyRead(10000));
    QElapsedTimer sinceRequest;
    sinceRequest.start();
    QCOMPARE(child.readLine().trimmed(), QByteArray("ending"));
    QVERIFY2(child.waitForFinished(10000), "the stuck process was not ended");
    const qint64 took = sinceRequest.elapsed();
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    QVERIFY2(took < 2000, qPrintable(QString::number(took)));
#ifndef _WIN32
    QVERIFY(child.readAllStandardError().contains("ended without waiting"));
#endif
}

int main(int argc, char* argv[])
{
    if (argc == 2 && qstrcmp(argv[1], kStuckArgument) == 0) {
        startEndingDeadline();
        std::puts("ending");
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::seconds(60));
        return 1;
    }
    QCoreApplication app(argc, argv);
    TestEndingDeadline test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_endingdeadline.moc"

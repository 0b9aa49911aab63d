/*
 * Checks how ProcessSignals turns Unix signals into Qt signals: SIGHUP becomes logReopenRequested,
 * and SIGTERM, SIGINT and SIGQUIT become stopRequested with a Stop kind. The in-process tests
 * raise signals at this very process, then let QTRY_COMPARE spin the event loop until the emission
 * arrives, so signals raised before the loop turns are seen together. The last test runs a helper
 * executable as a child process and signals it with kill, because a second stop signal is expected
 * to end the whole process.
 */
#include "operations/processsignals.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <cerrno>
#include <csignal>

class ProcessSignalsTest : public QObject {
    Q_OBJECT

private slots:
    void hangUpAsksForTheLogToBeReopened();
    void handlerNeitherBlocksNorChangesErrno();
    void stopSignalsSayWhetherTheServerComesBack_data();
    void stopSignalsSayWhetherTheServerComesBack();
    void terminationEndsTheLoopAndASecondOneTheProcess_data();
    void terminationEndsTheLoopAndASecondOneTheProcess();
};

void ProcessSignalsTest::hangUpAsksForTheLogToBeReopened() {
    ProcessSignals processSignals;
    QSignalSpy reopen(&processSignals, &ProcessSignals::logReopenRequested);
    ::raise(SIGHUP);
    ::raise(SIGHUP);
    // Two SIGHUPs raised before the event loop turns come out as a single request, and the wait
    // that follows shows no second one trails behind.
    QTRY_COMPARE(reopen.size(), 1);
    QTest::qWait(50);
    QCOMPARE(reopen.size(), 1);
    ::raise(SIGHUP);
    // A SIGHUP raised after the first request was delivered gives a new one, so only requests
    // still pending are merged.
    QTRY_COMPARE(reopen.size(), 2);
}

// Thousands of signals while the event loop does not read: the socket fills, and the handler
// must return at once each time and leave errno as the interrupted code had it.
void ProcessSignalsTest::handlerNeitherBlocksNorChangesErrno() {
    ProcessSignals processSignals;
    QSignalSpy reopen(&processSignals, &ProcessSignals::logReopenRequested);
    // Setting errno before each raise and checking it right after catches a handler that leaves
    // its own errno behind, while no event loop drains the socket.
    for (int i = 0; i < 20000; ++i) {
        errno = EINTR;
        ::raise(SIGHUP);
        QCOMPARE(errno, EINTR);
    }
    // However many SIGHUPs were raised while unread, they collapse into one request.
    QTRY_COMPARE(reopen.size(), 1);
}

void ProcessSignalsTest::stopSignalsSayWhetherTheServerComesBack_data() {
    QTest::addColumn<int>("signal");
    // Stop is a data column and a spied signal argument, so it has to be known to the Qt metatype
    // system.
    QTest::addColumn<ProcessSignals::Stop>("kind");
    // SIGTERM and SIGINT must report ComingBack, while SIGQUIT reports GoingAway.
    QTest::addRow("SIGTERM") << int(SIGTERM) << ProcessSignals::Stop::ComingBack;
    QTest::addRow("SIGINT") << int(SIGINT) << ProcessSignals::Stop::ComingBack;
    QTest::addRow("SIGQUIT") << int(SIGQUIT) << ProcessSignals::Stop::GoingAway;
}

void ProcessSignalsTest::stopSignalsSayWhetherTheServerComesBack() {
    QFETCH(int, signal);
    QFETCH(ProcessSignals::Stop, kind);
    ProcessSignals processSignals;
    QSignalSpy stop(&processSignals, &ProcessSignals::stopRequested);
    ::raise(signal);
    QTRY_COMPARE(stop.size(), 1);
    // The outer first() is the first emission and the inner first() is its Stop argument, carried
    // as a QVariant.
    QCOMPARE(stop.first().first().value<ProcessSignals::Stop>(), kind);
}

void ProcessSignalsTest::terminationEndsTheLoopAndASecondOneTheProcess_data() {
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second");
    QTest::addRow("SIGTERM, SIGTERM") << int(SIGTERM) << int(SIGTERM);
    QTest::addRow("SIGINT, SIGTERM") << int(SIGINT) << int(SIGTERM);
    QTest::addRow("SIGTERM, SIGINT") << int(SIGTERM) << int(SIGINT);
    QTest::addRow("SIGQUIT, SIGTERM") << int(SIGQUIT) << int(SIGTERM);
    QTest::addRow("SIGTERM, SIGQUIT") << int(SIGTERM) << int(SIGQUIT);
}

void ProcessSignalsTest::terminationEndsTheLoopAndASecondOneTheProcess() {
    QFETCH(int, first);
    QFETCH(int, second);
    QProcess process;
    process.start(HANGING_SHUTDOWN_PATH);
    // Waiting for running before any kill makes sure the helper has reached that point before it
    // is signalled.
    QVERIFY(process.waitForReadyRead(20000));
    QCOMPARE(process.readLine(), QByteArray("running\n"));
    const auto pid = static_cast<pid_t>(process.processId());

    ::kill(pid, SIGHUP); // a rotation before does not disturb the count
    ::kill(pid, first);
    QVERIFY(process.waitForReadyRead(20000));
    QCOMPARE(process.readLine(), QByteArray("stopping\n"));
    // The child must still be alive 200 ms later, which shows the first stop signal did not end
    // the process.
    QVERIFY(!process.waitForFinished(200));

    ::kill(pid, second);
    QVERIFY(process.waitForFinished(20000));
    QCOMPARE(process.exitStatus(), QProcess::CrashExit);
    // The test requires a crash exit whose code is the second signal's number, meaning the process
    // was ended by that signal.
    QCOMPARE(process.exitCode(), second);
}

QTEST_GUILESS_MAIN(ProcessSignalsTest)
#include "processsignals_test.moc"

// "④ログアウト処理" while someone else holds the user's row: the window waits at most as
// long as the profile allows, tells Firebird's conflict text, leaves nothing half-done,
// and the next logout works once the other side has ended. While it waits, the window
// keeps serving its events, Esc stops the wait and clicks start nothing.
#include "LoopWatch.h"
#include "ShownText.h"
#include "TestDatabase.h"
#include "WindowFixture.h"
#include "db/Attachment.h"
#include "db/Error.h"
#include "db/SqlQuery.h"
#include "ui/DBGrid.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <memory>
#include <optional>
#include <thread>

using testsupport::Engine;
using testsupport::TestDatabase;
using testsupport::WindowFixture;

namespace {

const QString kPassword = QStringLiteral("Pw-7q!Zx");
const QString kListPassword = QStringLiteral("plumbtide");
/// The window's profile user, so that its attachments can be told from the others;
/// one per run, as users on the shared server are seen by every test.
const QString kOperator = QStringLiteral("TW_LOCKS_%1").arg(QCoreApplication::applicationPid());

/// The window's user on the server, for as long as a test needs it.
class ServerUser
{
public:
    explicit ServerUser(const TestDatabase& database) : m_database(database)
    {
        m_database.execute(
            QStringLiteral("create or alter user %1 password '%2'").arg(kOperator, kPassword));
    }
    ~ServerUser()
    {
        try {
            m_database.execute(QStringLiteral("drop user %1").arg(kOperator));
        } catch (const db::Error& e) {
            qWarning("could not drop the test user: %s", e.what());
        }
    }
    ServerUser(const ServerUser&) = delete;
    ServerUser& operator=(const ServerUser&) = delete;

private:
    const TestDatabase& m_database;
};

/// Another program's transaction holding tanaka's row with an update it has not
/// committed yet.
class RowHolder
{
public:
    explicit RowHolder(const TestDatabase& database)
        : m_attachment(attach(database)),
          m_transaction(std::make_unique<db::Transaction>(m_attachment, db::TransactionOptions{}))
    {
        db::fb::guarded([&] {
            db::fb::Status status;
            const char* sql = "update USER_REGISTRY set user_log_in = 5 where user_name = 'tanaka'";
            m_attachment.get()->execute(&status, m_transaction->get(), 0, sql, 3, nullptr, nullptr,
                                        nullptr, nullptr);
        });
    }
    void end(bool commit)
    {
        if (commit)
            m_transaction->commit();
        else
            m_transaction->rollback();
    }

private:
    static db::Attachment attach(const TestDatabase& database)
    {
        db::AttachOptions options;
        options.database = database.address();
        options.user = QStringLiteral("SYSDBA");
        options.password = kListPassword;
        return db::Attachment::attach(options);
    }

    db::Attachment m_attachment;
    std::unique_ptr<db::Transaction> m_transaction;
};

/// The usual users, readable and changeable by the window's user. Every committed
/// change of a row leaves one line in LOGOUTS.
QStringList registry()
{
    return TestDatabase::standardRegistry()
           << QStringLiteral("grant select, update on USER_REGISTRY to %1").arg(kOperator)
           << QStringLiteral("create table LOGOUTS (user_name varchar(31))")
           << QStringLiteral("create trigger COUNT_LOGOUTS for USER_REGISTRY after update as"
                             " begin insert into LOGOUTS values (new.user_name); end")
           << QStringLiteral("grant insert on LOGOUTS to public");
}

/// The registry, on the server together with the window's own user there, or on the
/// embedded engine, which needs no user made for it.
struct RegistryWithUser
{
    explicit RegistryWithUser(bool server)
        : database(server ? Engine::Server : Engine::Embedded, registry())
    {
        if (server)
            user.emplace(database);
    }

    /// How the operator attaches to the database, for tests below the window.
    db::AttachOptions operatorOptions() const
    {
        db::AttachOptions options;
        options.database = database.address();
        options.user = kOperator;
        options.password = kPassword;
        return options;
    }

    TestDatabase database;
    std::optional<ServerUser> user;
};

QString rowsOf(const TestDatabase& database)
{
    QStringList rows;
    for (const QStringList& row :
         database.rows(QStringLiteral("select * from USER_REGISTRY order by user_name")))
        rows << row.join(u'|');
    return rows.join(u'\n');
}

QString openTransactionsOfTheWindow(const TestDatabase& database)
{
    return database.scalar(QStringLiteral("select count(*) from mon$transactions t"
                                          " join mon$attachments a"
                                          " on a.mon$attachment_id = t.mon$attachment_id"
                                          " where a.mon$user = '%1'")
                               .arg(kOperator));
}

/// Whether the window's update is running (that is, waiting for the row) right now.
bool windowWaitsForTheRow(const TestDatabase& database)
{
    return database.scalar(QStringLiteral("select count(*) from mon$statements s"
                                          " join mon$attachments a"
                                          " on a.mon$attachment_id = s.mon$attachment_id"
                                          " where a.mon$user = '%1' and s.mon$state = 1"
                                          " and s.mon$sql_text starting with 'update'")
                               .arg(kOperator)) != QLatin1String("0");
}

} // namespace

class TestLocks : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void heldRowFailsTheLogoutWithinTheLimit_data();
    void heldRowFailsTheLogoutWithinTheLimit();
    void otherSideEndsWhileTheLogoutWaits_data();
    void otherSideEndsWhileTheLogoutWaits();
    void waitingLogoutStaysAlive_data();
    void waitingLogoutStaysAlive();
    void cutWaitKnowsItWasCut();
    void eachSilentWaitIsCutAtItsOwnLimit();

private:
    void openWindow(WindowFixture& window, const TestDatabase& database,
                    const QStringList& lockEntries);

    QStringList m_shown;
    std::unique_ptr<testsupport::OutputCapture> m_output;
};

void TestLocks::init()
{
    m_shown.clear();
    m_output = std::make_unique<testsupport::OutputCapture>();
}

void TestLocks::cleanup()
{
    const QString printed = m_output->finish();
    QString leak = testsupport::findSecret(m_shown, {kPassword, kListPassword});
    QVERIFY2(leak.isEmpty(), qPrintable(leak));
    leak = testsupport::findSecret({printed}, {kPassword, kListPassword});
    QVERIFY2(leak.isEmpty(), qPrintable(leak));
}

void TestLocks::openWindow(WindowFixture& window, const TestDatabase& database,
                           const QStringList& lockEntries)
{
    window.writeProfile(QStringList{QStringLiteral("Database=") + database.address(),
                                    QStringLiteral("User_Name=") + kOperator,
                                    QStringLiteral("Password=") + kPassword} +
                        lockEntries);
    window.connect();
    window.list();
    QCOMPARE(window.boxes().errors(), QStringList{});
    window.boxes().clear();
}

void TestLocks::heldRowFailsTheLogoutWithinTheLimit_data()
{
    QTest::addColumn<QStringList>("lockEntries");
    QTest::addColumn<int>("waitSeconds"); // 0: fails at once
    QTest::addColumn<bool>("commit");     // how the other side ends afterwards
    QTest::addColumn<bool>("server");

    QTest::newRow("read committed, waits, other side commits")
        << QStringList{"IsolationLevel=ReadCommitted", "WaitOnLocks=True", "LockTimeout=2"} << 2
        << true << false;
    QTest::newRow("read committed, no wait, other side rolls back")
        << QStringList{"IsolationLevel=ReadCommitted", "WaitOnLocks=False", "LockTimeout=2"} << 0
        << false << false;
    QTest::newRow("repeatable read, waits, other side rolls back")
        << QStringList{"IsolationLevel=RepeatableRead", "WaitOnLocks=True", "LockTimeout=2"} << 2
        << false << false;
    QTest::newRow("repeatable read, no wait, other side commits")
        << QStringList{"IsolationLevel=RepeatableRead", "WaitOnLocks=False", "LockTimeout=2"} << 0
        << true << false;
    // A profile that says nothing about locks must still not wait for ever.
    QTest::newRow("defaults") << QStringList{} << 10 << true << false;
    // What operators meet: the server's attachments, not the embedded engine's.
    QTest::newRow("server, waits")
        << QStringList{"WaitOnLocks=True", "LockTimeout=2"} << 2 << true << true;
    QTest::newRow("server, no wait")
        << QStringList{"WaitOnLocks=False", "LockTimeout=2"} << 0 << false << true;
}

void TestLocks::heldRowFailsTheLogoutWithinTheLimit()
{
    QFETCH(QStringList, lockEntries);
    QFETCH(int, waitSeconds);
    QFETCH(bool, commit);
    QFETCH(bool, server);
    if (server && !testsupport::requireServer())
        return;

    RegistryWithUser scene(server);
    TestDatabase& database = scene.database;
    WindowFixture window;
    openWindow(window, database, lockEntries);
    const QStringList listed = window.gridRows();
    const QString before = rowsOf(database);
    RowHolder holder(database);

    QElapsedTimer timer;
    timer.start();
    window.logout(QStringLiteral("tanaka"));
    const qint64 waited = timer.elapsed();
    qInfo("logout against a held row ended after %lld ms: %s", waited,
          qPrintable(window.boxes().texts().join(u'|').replace(u'\n', u' ')));
    m_shown << testsupport::boxTexts(window.boxes()) << testsupport::shownTexts();

    QCOMPARE(window.boxes().texts().size(), 1);
    // Firebird's own words, whether it waited or not.
    const QString error = window.boxes().errors().value(0);
    QVERIFY2(error.contains(QLatin1String("deadlock")) &&
                 error.contains(QLatin1String("update conflicts with concurrent update")),
             qPrintable(error));
    // Waited, but within the profile's limit: a range, as machines differ in speed and
    // Firebird looks at lock timeouts once a second, so a limit of N seconds ends the
    // wait after N-1 to N of them.
    if (waitSeconds > 0) {
        QVERIFY2(waited >= (waitSeconds - 1) * 900 && waited < (waitSeconds + 6) * 1000,
                 qPrintable(QString::number(waited)));
    } else {
        QVERIFY2(waited < 1500, qPrintable(QString::number(waited)));
    }

    // Nothing half-done: the row as it was, no transaction of the window left open,
    // the grid as before, the window ready for the next try.
    QCOMPARE(rowsOf(database), before);
    QCOMPARE(openTransactionsOfTheWindow(database), QStringLiteral("0"));
    QCOMPARE(window.gridRows(), listed);
    QVERIFY(!window.form().SQLQuery1->active());
    QVERIFY(window.button("ResetButton")->isEnabled());

    holder.end(commit);
    window.boxes().clear();
    window.logout(QStringLiteral("tanaka"));
    m_shown << testsupport::boxTexts(window.boxes()) << testsupport::shownTexts();
    QCOMPARE(window.boxes().texts(), QStringList{});
    QCOMPARE(database.scalar(QStringLiteral(
                 "select user_log_in from USER_REGISTRY where user_name = 'tanaka'")),
             QStringLiteral("0"));
    QCOMPARE(window.gridRows().front(), QStringLiteral("tanaka|田中 太郎|0"));
    QCOMPARE(openTransactionsOfTheWindow(database), QStringLiteral("0"));
}

void TestLocks::otherSideEndsWhileTheLogoutWaits_data()
{
    QTest::addColumn<QString>("isolation");
    QTest::addColumn<bool>("commit");
    QTest::addColumn<QString>("error"); // empty: the logout goes through
    const QString conflict = QStringLiteral("update conflicts with concurrent update");
    // A row someone else changed meanwhile is a conflict in either isolation on Firebird 3,
    // which does not run the statement again; a rolled-back change leaves the row free.
    // Firebird 4 runs a read committed statement again once the row is free (its default
    // read consistency), so there the logout goes through (see the test).
    QTest::newRow("read committed, commit") << "ReadCommitted" << true << conflict;
    QTest::newRow("read committed, rollback") << "ReadCommitted" << false << "";
    QTest::newRow("repeatable read, commit") << "RepeatableRead" << true << conflict;
    QTest::newRow("repeatable read, rollback") << "RepeatableRead" << false << "";
}

void TestLocks::otherSideEndsWhileTheLogoutWaits()
{
    QFETCH(QString, isolation);
    QFETCH(bool, commit);
    QFETCH(QString, error);

    TestDatabase database(Engine::Embedded, registry());
    const int engine = database
                           .scalar(QStringLiteral("select rdb$get_context('SYSTEM',"
                                                  " 'ENGINE_VERSION') from rdb$database"))
                           .section(u'.', 0, 0)
                           .toInt();
    QVERIFY(engine >= 3);
    if (engine >= 4 && isolation == QLatin1String("ReadCommitted"))
        error.clear();
    WindowFixture window;
    // A limit far above the time the other side takes, so only its end can stop the wait.
    openWindow(window, database,
               {QStringLiteral("IsolationLevel=") + isolation, QStringLiteral("WaitOnLocks=True"),
                QStringLiteral("LockTimeout=60")});
    RowHolder holder(database);

    // The other side ends as soon as it sees the window's update waiting for the row.
    std::atomic<bool> sawWaiting = false;
    std::thread otherSide([&] {
        QElapsedTimer patience;
        patience.start();
        while (patience.elapsed() < 30000) {
            if (windowWaitsForTheRow(database)) {
                sawWaiting = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        holder.end(commit);
    });
    window.logout(QStringLiteral("tanaka"));
    otherSide.join();
    m_shown << testsupport::boxTexts(window.boxes()) << testsupport::shownTexts();

    QVERIFY(sawWaiting);
    const QString state = database.scalar(QStringLiteral("select user_log_in from USER_REGISTRY"
                                                         " where user_name = 'tanaka'"));
    if (error.isEmpty()) {
        QCOMPARE(window.boxes().texts(), QStringList{});
        QCOMPARE(state, QStringLiteral("0"));
        QCOMPARE(window.gridRows().front(), QStringLiteral("tanaka|田中 太郎|0"));
    } else {
        QCOMPARE(window.boxes().texts().size(), 1);
        QVERIFY2(window.boxes().errors().value(0).contains(error),
                 qPrintable(window.boxes().texts().join(u'|')));
        QCOMPARE(state, QStringLiteral("5")); // the other side's value, not ours
        window.boxes().clear();
        window.logout(QStringLiteral("tanaka"));
        QCOMPARE(window.boxes().texts(), QStringList{});
        QCOMPARE(database.scalar(QStringLiteral("select user_log_in from USER_REGISTRY"
                                                " where user_name = 'tanaka'")),
                 QStringLiteral("0"));
    }
    QCOMPARE(openTransactionsOfTheWindow(database), QStringLiteral("0"));
}

enum class DuringTheWait
{
    PressEsc,     // the operator gives up
    ClickAgain,   // the operator clicks ④ again, then the other side lets go
    TypeAndClick, // types another name and clicks ④, then the other side lets go
};
Q_DECLARE_METATYPE(DuringTheWait)

void TestLocks::waitingLogoutStaysAlive_data()
{
    QTest::addColumn<DuringTheWait>("during");
    QTest::addColumn<bool>("server");
    QTest::newRow("Esc, embedded") << DuringTheWait::PressEsc << false;
    QTest::newRow("Esc, server") << DuringTheWait::PressEsc << true;
    QTest::newRow("second click, server") << DuringTheWait::ClickAgain << true;
    QTest::newRow("other name and click, embedded") << DuringTheWait::TypeAndClick << false;
}

void TestLocks::waitingLogoutStaysAlive()
{
    QFETCH(DuringTheWait, during);
    QFETCH(bool, server);
    if (server && !testsupport::requireServer())
        return;

    RegistryWithUser scene(server);
    TestDatabase& database = scene.database;
    WindowFixture window;
    // Far above the test's length: only Esc or the other side ends the wait.
    openWindow(window, database,
               {QStringLiteral("WaitOnLocks=True"), QStringLiteral("LockTimeout=60")});
    const QStringList listed = window.gridRows();
    const QString before = rowsOf(database);
    auto holder = std::make_unique<RowHolder>(database);

    // Acts from the window's own event loop once the logout waits for the row: only a
    // window that keeps serving events runs this at all.
    QElapsedTimer sinceEsc;
    bool acted = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (acted || !windowWaitsForTheRow(database))
            return;
        acted = true;
        switch (during) {
        case DuringTheWait::PressEsc:
            sinceEsc.start();
            QTest::keyClick(window.grid(), Qt::Key_Escape);
            break;
        case DuringTheWait::TypeAndClick:
            QTest::keyClicks(window.edit("EditUserName"), QStringLiteral("suzuki"));
            [[fallthrough]];
        case DuringTheWait::ClickAgain:
            window.click("ResetButton");
            window.click("ConnectionButton");
            holder->end(false);
            break;
        }
    });
    poll.start(50);
    const testsupport::LoopWatch loop;
    window.logout(QStringLiteral("tanaka"));
    const qint64 escToBox = sinceEsc.isValid() ? sinceEsc.elapsed() : -1;
    const qint64 longestGap = loop.longestMs();
    poll.stop();
    // Anything the clicks might have left queued would run now.
    QTest::qWait(300);
    m_shown << testsupport::boxTexts(window.boxes()) << testsupport::shownTexts();
    qInfo("%s: the window's thread ran no events for at most %lld ms; Esc to box %lld ms; "
          "boxes: %s",
          QTest::currentDataTag(), longestGap, escToBox,
          qPrintable(window.boxes().texts().join(u'|').replace(u'\n', u' ')));

    QVERIFY(acted);
    // A desktop's ping must be answered within a second; it is answered by this loop.
    QVERIFY2(longestGap < 1000, qPrintable(QString::number(longestGap)));
    QCOMPARE(openTransactionsOfTheWindow(database), QStringLiteral("0"));

    if (during == DuringTheWait::PressEsc) {
        QCOMPARE(window.boxes().texts().size(), 1);
        QVERIFY2(window.boxes().errors().value(0).contains(QLatin1String("cancelled")),
                 qPrintable(window.boxes().texts().join(u'|')));
        QVERIFY2(escToBox < 1000, qPrintable(QString::number(escToBox)));
        QCOMPARE(rowsOf(database), before);
        QCOMPARE(database.scalar(QStringLiteral("select count(*) from LOGOUTS")),
                 QStringLiteral("0"));
        QCOMPARE(window.gridRows(), listed);
        // The attachment is as good as before: once the row is free, the logout works.
        holder->end(false);
        window.boxes().clear();
        window.logout(QStringLiteral("tanaka"));
        QCOMPARE(window.boxes().texts(), QStringList{});
    } else {
        // One logout, of the name typed before the click, and nothing else happened:
        // neither a second logout nor a new connect (which would have said so in a box).
        QCOMPARE(window.boxes().texts(), QStringList{});
        QCOMPARE(database.scalar(QStringLiteral("select list(user_name) from LOGOUTS")),
                 QStringLiteral("tanaka"));
        QCOMPARE(window.edit("EditUserName")->text(), QStringLiteral("tanaka"));
    }
    QCOMPARE(database.scalar(QStringLiteral(
                 "select user_log_in from USER_REGISTRY where user_name = 'tanaka'")),
             QStringLiteral("0"));
    QCOMPARE(window.gridRows().front(), QStringLiteral("tanaka|田中 太郎|0"));
    QCOMPARE(openTransactionsOfTheWindow(database), QStringLiteral("0"));
}

void TestLocks::cutWaitKnowsItWasCut()
{
    // The call that a cut makes fail asks at once whether its connection was cut. Told
    // "no", the window would take the connection for one the server dropped and attach
    // anew, which against a silent server means another wait and the wrong box. The
    // cutting thread and the failing one race, so the cut is made many times.
    if (!testsupport::requireServer())
        return;
    RegistryWithUser scene(true);
    const RowHolder holder(scene.database);
    const db::AttachOptions options = scene.operatorOptions();

    constexpr int kCuts = 40;
    int unaware = 0;
    for (int cut = 0; cut < kCuts; ++cut) {
        db::Attachment waiting = db::Attachment::attach(options);
        db::Transaction transaction(waiting, db::TransactionOptions{});
        std::atomic<int> knewItWasCut = -1; // -1: the update did not fail
        std::thread update([&] {
            try {
                const auto call = waiting.watch(db::Watchdog::Wait::MayWaitLock);
                db::fb::guarded([&] {
                    db::fb::Status status;
                    const char* sql =
                        "update USER_REGISTRY set user_log_in = 0 where user_name = 'tanaka'";
                    waiting.get()->execute(&status, transaction.get(), 0, sql, 3, nullptr, nullptr,
                                           nullptr, nullptr);
                });
            } catch (const db::Error&) {
                knewItWasCut = waiting.abandoned() ? 1 : 0;
            }
        });
        QElapsedTimer waited;
        waited.start();
        while (!windowWaitsForTheRow(scene.database) && waited.elapsed() < 5000)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        waiting.watchdog()->cancel(db::CancelMode::Abort);
        update.join();
        QCOMPARE_NE(knewItWasCut.load(), -1);
        if (knewItWasCut == 0)
            ++unaware;
    }
    QCOMPARE(unaware, 0);
}

void TestLocks::eachSilentWaitIsCutAtItsOwnLimit()
{
    // One thread watches every attachment. A wait that begins while it sleeps until a
    // later deadline is still cut at its own limit, and the later one not before its own.
    // The watchdogs here have no probe (as the probe's own attachment): silence alone
    // cuts, so a live server can stand in for a silent one.
    if (!testsupport::requireServer())
        return;
    RegistryWithUser scene(true);
    const RowHolder holder(scene.database);
    const db::AttachOptions options = scene.operatorOptions();

    struct Waiter
    {
        explicit Waiter(std::chrono::milliseconds silence) : limit(silence) {}
        const std::chrono::milliseconds limit;
        qint64 failedAfter = -1; // ms; stays -1 if the update did not fail
        bool cut = false;
        std::thread thread;
    };
    const auto wait = [&options](Waiter& waiter) {
        waiter.thread = std::thread([&options, &waiter] {
            db::Attachment attachment = db::Attachment::attach(options);
            db::Transaction transaction(attachment, db::TransactionOptions{});
            const auto watchdog = std::make_shared<db::Watchdog>(
                attachment.get(), db::WatchLimits{waiter.limit, waiter.limit});
            QElapsedTimer waited;
            waited.start();
            try {
                const auto call = watchdog->call(db::Watchdog::Wait::MayWaitLock);
                db::fb::guarded([&] {
                    db::fb::Status status;
                    const char* sql =
                        "update USER_REGISTRY set user_log_in = 0 where user_name = 'tanaka'";
                    attachment.get()->execute(&status, transaction.get(), 0, sql, 3, nullptr,
                                              nullptr, nullptr, nullptr);
                });
            } catch (const db::Error&) {
                waiter.failedAfter = waited.elapsed();
                waiter.cut = watchdog->abandoned();
            }
        });
    };
    // The transaction's own lock timeout (10 s) ends both should nothing cut them.
    Waiter later{std::chrono::seconds(5)};
    Waiter sooner{std::chrono::seconds(1)};
    wait(later);
    QElapsedTimer waited;
    waited.start();
    while (!windowWaitsForTheRow(scene.database) && waited.elapsed() < 5000)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    wait(sooner);
    sooner.thread.join();
    later.thread.join();
    QVERIFY(sooner.cut);
    QVERIFY(later.cut);
    // Two seconds of slack for a loaded machine; a watcher asleep until the later
    // deadline would cut the sooner wait after about five.
    QCOMPARE_GE(sooner.failedAfter, 1000);
    QCOMPARE_LT(sooner.failedAfter, 3000);
    QCOMPARE_GE(later.failedAfter, 5000);
}

QTEST_MAIN(TestLocks)
#include "tst_locks.moc"

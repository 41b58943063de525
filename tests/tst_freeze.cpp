// The real window against a server that stops answering (SIGSTOP) or a network that
// silently drops every packet: each action ends with an error box within the bounds the
// profile sets, nothing is left half-done, and once the server answers again every
// action works without a restart. Also: a list connection found lost re-attaches to the
// database it was first opened on, whatever the path box says by then.
//
// The process moves into a network namespace of its own before anything else, and its
// server runs there too, so that taking the loopback link down cuts only this test's
// connections.
#include "LoopWatch.h"
#include "PrivateServer.h"
#include "TestDatabase.h"
#include "WindowFixture.h"
#include "db/Attachment.h"
#include "db/Error.h"
#include "db/SimpleDataSet.h"
#include "db/SqlConnection.h"
#include "ui/DBGrid.h"
#include "ui/DBNavigator.h"

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using testsupport::FrozenServer;
using testsupport::PrivateServer;
using testsupport::TestDatabase;
using testsupport::WindowFixture;

namespace {

// Small bounds keep the test short; the defaults are the same code with other numbers.
constexpr int kConnectTimeout = 2;
constexpr int kServerTimeout = 2;
/// What a loaded machine may add to a bound: the watchdog's wake-up, the box, the poll
/// that answers it.
constexpr qint64 kMarginMs = 3000;

const QString kPassword = QStringLiteral("plumbtide");

/// Why this process could not get a network of its own; empty when it did.
QString g_isolationFailure;

/// Moves the process (still single-threaded) into a new network namespace. Root may do
/// so directly; anyone else through a user namespace of their own first.
QString enterOwnNetwork()
{
    if (::unshare(CLONE_NEWNET) == 0)
        return {};
    const int direct = errno;
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
        return QStringLiteral("unshare: %1, then %2")
            .arg(QString::fromLocal8Bit(std::strerror(direct)),
                 QString::fromLocal8Bit(std::strerror(errno)));
    const auto write = [](const char* path, const QByteArray& text) {
        QFile file(QString::fromLatin1(path));
        return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
    };
    if (!write("/proc/self/setgroups", "deny") ||
        !write("/proc/self/uid_map", QByteArray("0 ") + QByteArray::number(uid) + " 1") ||
        !write("/proc/self/gid_map", QByteArray("0 ") + QByteArray::number(gid) + " 1"))
        return QStringLiteral("cannot map the user into its namespace");
    return {};
}

/// Empty on success, else the command's complaint. Only ever the namespace's own link.
QString setLoopback(bool up)
{
    QProcess ip;
    ip.setProcessChannelMode(QProcess::MergedChannels);
    ip.start(QStringLiteral("ip"),
             {QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"),
              up ? QStringLiteral("up") : QStringLiteral("down")});
    if (!ip.waitForFinished(10000) || ip.exitCode() != 0)
        return QStringLiteral("ip link set lo: ") + QString::fromLocal8Bit(ip.readAll());
    return {};
}

/// Packets on this namespace's loopback vanish for as long as it lives: connections
/// stay open and hear nothing, as behind a dead VPN.
class CutNetwork
{
public:
    CutNetwork() = default;
    ~CutNetwork() { restore(); }
    CutNetwork(const CutNetwork&) = delete;
    CutNetwork& operator=(const CutNetwork&) = delete;

    QString cut()
    {
        m_cut = true;
        return setLoopback(false);
    }
    void restore()
    {
        if (m_cut && setLoopback(true).isEmpty())
            m_cut = false;
    }

private:
    bool m_cut = false;
};

/// A host on a link of this namespace whose far end is down, with its link address
/// written in so that nothing is asked first: whatever is sent to it vanishes, and a
/// connection to it hears nothing, as to a machine behind a router that drops packets.
const QString kDroppingHost = QStringLiteral("10.207.0.2");

/// A listening socket on loopback that nobody reads: the system completes each
/// connection's handshake, and the client then waits for an answer that never comes.
/// Closing it resets the connections it holds.
class SilentHost
{
public:
    SilentHost() : m_fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_fd < 0 || bind(m_fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            listen(m_fd, 8) != 0 ||
            getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
    }
    ~SilentHost() { close(); }
    SilentHost(const SilentHost&) = delete;
    SilentHost& operator=(const SilentHost&) = delete;

    /// 0 when the socket could not be set up (errno says why).
    quint16 port() const { return m_port; }
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd;
    quint16 m_port = 0;
};

/// Empty on success, else the command's complaint.
QString makeDroppingHost()
{
    const QList<QStringList> commands = {
        {"link", "add", "twdrop0", "type", "veth", "peer", "name", "twdrop1"},
        {"address", "add", "10.207.0.1/24", "dev", "twdrop0"},
        {"link", "set", "twdrop0", "up"},
        {"neigh", "replace", kDroppingHost, "lladdr", "02:00:00:00:cf:02", "dev", "twdrop0", "nud",
         "permanent"}};
    for (const QStringList& arguments : commands) {
        QProcess ip;
        ip.setProcessChannelMode(QProcess::MergedChannels);
        ip.start(QStringLiteral("ip"), arguments);
        if (!ip.waitForFinished(10000) || ip.exitCode() != 0)
            return QStringLiteral("ip %1: %2")
                .arg(arguments.join(u' '), QString::fromLocal8Bit(ip.readAll()));
    }
    return {};
}

/// Bytes that went through this namespace's loopback so far: only this test's traffic.
qint64 loopbackBytes()
{
    QFile dev(QStringLiteral("/proc/net/dev"));
    if (!dev.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : dev.readAll().split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.startsWith("lo:"))
            return trimmed.mid(3).simplified().split(' ').value(0).toLongLong();
    }
    return -1;
}

QStringList profileFor(const TestDatabase& database, const QStringList& more = {})
{
    return QStringList{QStringLiteral("Database=") + database.address(),
                       QStringLiteral("User_Name=SYSDBA"), QStringLiteral("Password=") + kPassword,
                       QStringLiteral("ConnectTimeout=%1").arg(kConnectTimeout),
                       QStringLiteral("ServerTimeout=%1").arg(kServerTimeout)} +
           more;
}

/// A second database with a single user of its own.
QStringList otherRegistry()
{
    return {QStringLiteral("create table USER_REGISTRY (user_name varchar(31), name varchar(60),"
                           " user_log_in smallint)"),
            QStringLiteral("insert into USER_REGISTRY values ('other', 'Other DB', 1)")};
}

/// The usual users and many more, each with a long name: a list that takes many
/// round trips to read.
QStringList largeRegistry(int extraUsers)
{
    return TestDatabase::standardRegistry()
           << QStringLiteral("execute block as declare i integer = 0; begin"
                             " while (i < %1) do begin"
                             " insert into USER_REGISTRY (user_name, name, user_log_in)"
                             " values ('user' || :i, rpad('Name ' || :i, 60, '.'), 1);"
                             " i = i + 1; end end")
                  .arg(extraUsers);
}

QString registrySummary(const TestDatabase& database)
{
    return database.rows(QStringLiteral("select count(*), sum(user_log_in) from USER_REGISTRY"))
        .front()
        .join(u'/');
}

void refresh(WindowFixture& window)
{
    QTest::mouseClick(window.navigator()->button(NavigatorButton::Refresh), Qt::LeftButton);
}

enum class Fault
{
    FreezeServer,
    CutNetwork
};

enum class Moment
{
    Connect,   // "①接続" on a fresh window
    Reconnect, // "①接続" again, with an open profile attachment to end first
    Logout,    // "④ログアウト処理" after "①接続" and "②ユーザー一覧"
    LargeList  // the fault strikes while "②ユーザー一覧" reads a long list
};

} // namespace

Q_DECLARE_METATYPE(Fault)
Q_DECLARE_METATYPE(Moment)

class TestFreeze : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void silentServerEndsInABox_data();
    void silentServerEndsInABox();
    void endlessLockWaitIsCutOnlyWhenTheServerIsGone_data();
    void endlessLockWaitIsCutOnlyWhenTheServerIsGone();
    void lostListReattachesToItsOwnDatabase_data();
    void lostListReattachesToItsOwnDatabase();
    void connectAfterALossReadsTheProfileAnew();
    void attachToAHostThatDropsPackets_data();
    void attachToAHostThatDropsPackets();
    void attachLetGoLeavesTheConnectionsToClose();

private:
    std::unique_ptr<PrivateServer> m_server;
};

void TestFreeze::initTestCase()
{
    if (!g_isolationFailure.isEmpty()) {
        const QByteArray why = ("no network namespace of its own: " + g_isolationFailure).toUtf8();
        if (qEnvironmentVariableIsSet("TW_TEST_REQUIRE_SERVER"))
            QFAIL(why.constData());
        QSKIP(why.constData());
    }
    const QString up = setLoopback(true);
    QVERIFY2(up.isEmpty(), qPrintable(up));
    const QString dropping = makeDroppingHost();
    QVERIFY2(dropping.isEmpty(), qPrintable(dropping));
    if (!QFile::exists(QStringLiteral("/usr/sbin/firebird")))
        QFAIL("no Firebird server program to start (run scripts/setup)");
    m_server = std::make_unique<PrivateServer>();
    const QString failure = m_server->start();
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

void TestFreeze::cleanupTestCase()
{
    m_server.reset();
}

void TestFreeze::silentServerEndsInABox_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<Moment>("moment");
    QTest::addColumn<int>("boundSeconds"); // what the profile allows for this action
    QTest::addColumn<QString>("error");    // part of fbclient's text in the box
    QTest::addColumn<bool>("pressEsc");    // the operator gives up a second into the fault

    const QString readFailed = QStringLiteral("Error reading data from the connection");
    const QString rejected = QStringLiteral("connection rejected by remote interface");
    // Silence is cut once a second attachment has not been let in and answered within
    // the connect timeout.
    const int silentCall = kServerTimeout + kConnectTimeout;
    QTest::newRow("server frozen before connect")
        << Fault::FreezeServer << Moment::Connect << kConnectTimeout << rejected << false;
    // Ending the old attachment waits for the server first, then the new one times out.
    QTest::newRow("server frozen, connect again")
        << Fault::FreezeServer << Moment::Reconnect << silentCall + kConnectTimeout << rejected
        << false;
    QTest::newRow("server frozen after the list, then logout")
        << Fault::FreezeServer << Moment::Logout << silentCall << readFailed << false;
    QTest::newRow("server frozen while a large list is read")
        << Fault::FreezeServer << Moment::LargeList << silentCall << readFailed << false;
    QTest::newRow("network cut after the list, then logout")
        << Fault::CutNetwork << Moment::Logout << silentCall << readFailed << false;
    QTest::newRow("network cut while a large list is read")
        << Fault::CutNetwork << Moment::LargeList << silentCall << readFailed << false;
    // Esc does not wait for the server: the call is cut if the server does not end it.
    QTest::newRow("server frozen, logout, Esc")
        << Fault::FreezeServer << Moment::Logout << 1 << readFailed << true;
    QTest::newRow("server frozen while a large list is read, Esc")
        << Fault::FreezeServer << Moment::LargeList << 1 << readFailed << true;
    QTest::newRow("network cut while a large list is read, Esc")
        << Fault::CutNetwork << Moment::LargeList << 1 << readFailed << true;
}

void TestFreeze::silentServerEndsInABox()
{
    QFETCH(Fault, fault);
    QFETCH(Moment, moment);
    QFETCH(int, boundSeconds);
    QFETCH(QString, error);
    QFETCH(bool, pressEsc);

    constexpr int kExtraUsers = 60000;
    const bool large = moment == Moment::LargeList;
    const std::unique_ptr<TestDatabase> database = m_server->createDatabase(
        large ? largeRegistry(kExtraUsers) : TestDatabase::standardRegistry());
    QVERIFY(database);
    const QString before = registrySummary(*database);

    WindowFixture window;
    window.writeProfile(profileFor(*database));
    if (moment != Moment::Connect) {
        window.connect();
        if (!large)
            window.list();
        QCOMPARE(window.boxes().errors(), QStringList{});
        window.boxes().clear();
    }
    const QString path = window.edit("DatabaseNameEdit")->text();
    const QStringList listed = window.gridRows();

    FrozenServer frozen(*m_server, false);
    CutNetwork network;
    const auto strike = [&] {
        if (fault == Fault::FreezeServer)
            frozen.freeze();
        else
            network.cut();
    };

    // The fault strikes either just before the click or, for the large list, once the
    // rows have begun to arrive; the time runs from the fault to the box. A second into
    // the fault the window's thread is blocked in the call, and the cursor is what the
    // operator sees meanwhile.
    QElapsedTimer sinceFault; // started by the thread that strikes, read after it ends
    std::atomic<bool> struck = false;
    std::atomic<int> cursorMeanwhile = -1; // a Qt::CursorShape, or -1 for none
    const auto lookAtTheWindow = [&](const std::stop_token& stop) {
        for (int i = 0; i < 100 && !stop.stop_requested(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (stop.stop_requested())
            return;
        const QCursor* cursor = QGuiApplication::overrideCursor();
        cursorMeanwhile = cursor ? int(cursor->shape()) : -1;
    };
    std::jthread striker;
    // Esc comes through the window's own event loop: only a window that keeps serving
    // events during the wait hears it at all.
    QElapsedTimer sinceEsc;
    QTimer operatorGivesUp;
    QObject::connect(&operatorGivesUp, &QTimer::timeout, [&] {
        if (pressEsc && struck && !sinceEsc.isValid() && sinceFault.elapsed() >= 1000) {
            sinceEsc.start();
            QTest::keyClick(window.grid(), Qt::Key_Escape);
        }
    });
    operatorGivesUp.start(20);
    const testsupport::LoopWatch loop;
    if (large) {
        const qint64 start = loopbackBytes();
        striker = std::jthread([&, start](std::stop_token stop) {
            while (!stop.stop_requested() && loopbackBytes() - start < 1'000'000)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (stop.stop_requested())
                return;
            strike();
            sinceFault.start();
            struck = true;
            lookAtTheWindow(stop);
        });
    } else {
        strike();
        sinceFault.start();
        struck = true;
        striker = std::jthread(lookAtTheWindow);
    }
    if (moment == Moment::Logout)
        window.logout(QStringLiteral("tanaka"));
    else if (large)
        window.list();
    else
        window.connect();
    striker.request_stop();
    if (striker.joinable())
        striker.join();
    operatorGivesUp.stop();
    QVERIFY2(struck, "the list was read before the fault could strike");
    const qint64 faultToBox = sinceFault.elapsed();
    const qint64 escToBox = sinceEsc.isValid() ? sinceEsc.elapsed() : -1;
    const qint64 longestGap = loop.longestMs();
    qInfo("%s: fault to box %lld ms (bound %d s), Esc to box %lld ms; the window's thread "
          "ran no events for %lld ms; cursor meanwhile %s; box: %s",
          QTest::currentDataTag(), faultToBox, boundSeconds, escToBox, longestGap,
          cursorMeanwhile == int(Qt::WaitCursor) ? "wait" : "not the wait cursor",
          qPrintable(window.boxes().texts().join(u'|').replace(u'\n', u' ')));

    // One error box with fbclient's words, within the bound and not long before it.
    QCOMPARE(window.boxes().texts().size(), 1);
    QVERIFY2(window.boxes().errors().value(0).contains(error),
             qPrintable(window.boxes().texts().join(u'|')));
    if (pressEsc) {
        QVERIFY2(escToBox >= 0 && escToBox < 1000, qPrintable(QString::number(escToBox)));
    } else {
        QVERIFY2(faultToBox >= boundSeconds * 1000 - 500, qPrintable(QString::number(faultToBox)));
        QVERIFY2(faultToBox <= boundSeconds * 1000 + kMarginMs,
                 qPrintable(QString::number(faultToBox)));
    }
    // The desktop's ping is answered by the window's event loop, within a second.
    QVERIFY2(longestGap < 1000, qPrintable(QString::number(longestGap)));

    QCOMPARE(cursorMeanwhile.load(), int(Qt::WaitCursor));
    // The window is usable: normal cursor, buttons and path as before, the grid as
    // before (a list whose reading failed is closed).
    QVERIFY(!QGuiApplication::overrideCursor());
    QVERIFY(window.button("ConnectionButton")->isEnabled());
    QCOMPARE(window.button("ShowDataButton")->isEnabled(), moment != Moment::Connect);
    QCOMPARE(window.button("ResetButton")->isEnabled(), moment != Moment::Connect);
    QCOMPARE(window.edit("DatabaseNameEdit")->text(), path);
    QCOMPARE(window.gridRows(), large ? QStringList{} : listed);

    frozen.thaw();
    network.restore();
    QCOMPARE(registrySummary(*database), before);

    // Everything works again without a restart.
    window.boxes().clear();
    if (moment == Moment::Connect || moment == Moment::Reconnect) {
        window.connect();
        QCOMPARE(window.boxes().texts(), QStringList{QStringLiteral("データベースに接続しました")});
        window.boxes().clear();
    }
    window.list();
    QCOMPARE(window.boxes().texts(), QStringList{});
    QCOMPARE(window.gridRows().size(), large ? kExtraUsers + 4 : 4);
    window.logout(QStringLiteral("tanaka"));
    QCOMPARE(window.boxes().texts(), QStringList{});
    QCOMPARE(database->scalar(QStringLiteral(
                 "select user_log_in from USER_REGISTRY where user_name = 'tanaka'")),
             QStringLiteral("0"));
    QVERIFY(window.gridRows().contains(QStringLiteral("tanaka|田中 太郎|0")));
}

void TestFreeze::endlessLockWaitIsCutOnlyWhenTheServerIsGone_data()
{
    QTest::addColumn<bool>("freeze");
    QTest::newRow("server answers: the logout keeps waiting") << false;
    QTest::newRow("server frozen while the logout waits") << true;
}

void TestFreeze::endlessLockWaitIsCutOnlyWhenTheServerIsGone()
{
    QFETCH(bool, freeze);
    const std::unique_ptr<TestDatabase> database = m_server->createDatabase();
    QVERIFY(database);
    WindowFixture window;
    window.writeProfile(profileFor(
        *database, {QStringLiteral("WaitOnLocks=True"), QStringLiteral("LockTimeout=0")}));
    window.connect();
    window.list();
    QCOMPARE(window.boxes().errors(), QStringList{});
    window.boxes().clear();
    const QStringList before = database->loginStates();

    // Another program holds tanaka's row with a change it has not committed.
    db::AttachOptions other;
    other.database = database->address();
    other.user = QStringLiteral("SYSDBA");
    other.password = kPassword;
    db::Attachment holder = db::Attachment::attach(other);
    db::Transaction held(holder, db::TransactionOptions{});
    db::fb::guarded([&] {
        db::fb::Status status;
        holder.get()->execute(&status, held.get(), 0,
                              "update USER_REGISTRY set user_log_in = 5 where user_name = 'tanaka'",
                              3, nullptr, nullptr, nullptr, nullptr);
    });

    FrozenServer frozen(*m_server, false);
    QElapsedTimer sinceFault;
    std::atomic<bool> sawWaiting = false;
    std::atomic<bool> stillWaiting = false;
    std::jthread otherSide([&] {
        const auto logoutWaits = [&] {
            return database->scalar(
                       QStringLiteral("select count(*) from mon$statements where mon$state = 1"
                                      " and mon$sql_text starting with 'update user_registry'")) !=
                   QLatin1String("0");
        };
        for (int i = 0; i < 1500 && !sawWaiting; ++i) {
            sawWaiting = logoutWaits();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (freeze) {
            frozen.freeze();
            sinceFault.start();
            return;
        }
        // Several times the server timeout: the watchdog has asked the server and
        // found it alive more than once by then.
        std::this_thread::sleep_for(std::chrono::seconds(3 * kServerTimeout));
        stillWaiting = logoutWaits();
        held.rollback();
    });
    const testsupport::LoopWatch loop;
    window.logout(QStringLiteral("tanaka"));
    otherSide.join();
    QVERIFY(sawWaiting);
    QVERIFY2(loop.longestMs() < 1000, qPrintable(QString::number(loop.longestMs())));

    if (!freeze) {
        QVERIFY(stillWaiting);
        QCOMPARE(window.boxes().texts(), QStringList{});
        QCOMPARE(database->scalar(QStringLiteral(
                     "select user_log_in from USER_REGISTRY where user_name = 'tanaka'")),
                 QStringLiteral("0"));
        return;
    }

    // Silence first, then a new connection that the frozen server never answers.
    const qint64 faultToBox = sinceFault.elapsed();
    const qint64 bound = (kServerTimeout + kConnectTimeout) * 1000;
    qInfo("%s: fault to box %lld ms (bound %lld ms); the window's thread ran no events for "
          "%lld ms; box: %s",
          QTest::currentDataTag(), faultToBox, bound, loop.longestMs(),
          qPrintable(window.boxes().texts().join(u'|').replace(u'\n', u' ')));
    QCOMPARE(window.boxes().texts().size(), 1);
    QVERIFY2(window.boxes().errors().value(0).contains(
                 QLatin1String("Error reading data from the connection")),
             qPrintable(window.boxes().texts().join(u'|')));
    QVERIFY2(faultToBox <= bound + kMarginMs, qPrintable(QString::number(faultToBox)));

    frozen.thaw();
    held.rollback();
    QCOMPARE(database->loginStates(), before);
    window.boxes().clear();
    window.logout(QStringLiteral("tanaka"));
    QCOMPARE(window.boxes().texts(), QStringList{});
    QCOMPARE(window.gridRows().front(), QStringLiteral("tanaka|田中 太郎|0"));
}

void TestFreeze::lostListReattachesToItsOwnDatabase_data()
{
    QTest::addColumn<QString>("loss");  // how the list's attachment is lost
    QTest::addColumn<QString>("first"); // the first action afterwards
    QTest::newRow("server restarted, then refresh") << "restart"
                                                    << "refresh";
    QTest::newRow("server restarted, then list") << "restart"
                                                 << "list";
    QTest::newRow("server restarted, then logout") << "restart"
                                                   << "logout";
    QTest::newRow("cut off while frozen, then list") << "freeze"
                                                     << "list";
}

void TestFreeze::lostListReattachesToItsOwnDatabase()
{
    QFETCH(QString, loss);
    QFETCH(QString, first);
    const std::unique_ptr<TestDatabase> listed = m_server->createDatabase();
    const std::unique_ptr<TestDatabase> typed = m_server->createDatabase(otherRegistry());
    QVERIFY(listed && typed);

    WindowFixture window;
    window.writeProfile(profileFor(*listed));
    window.connect();
    window.list();
    const QStringList rows = window.gridRows();
    QCOMPARE(rows.size(), 4);

    // The operator types another database and lists again: the list stays where it was,
    // the new path waits unapplied.
    window.edit("DatabaseNameEdit")->setText(typed->address());
    window.list();
    QCOMPARE(window.gridRows(), rows);
    db::SqlConnection& listConnection = window.form().SimpleDataSet1->connection();
    QCOMPARE(listConnection.params().value(QStringLiteral("Database")), typed->address());
    window.boxes().clear();

    if (loss == QLatin1String("restart")) {
        const QString failure = m_server->restart();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    } else {
        FrozenServer frozen(*m_server);
        refresh(window);
        QCOMPARE(window.boxes().errors().size(), 1);
        QVERIFY(!listConnection.connected());
        window.boxes().clear();
    }

    if (first == QLatin1String("refresh"))
        refresh(window);
    else if (first == QLatin1String("list"))
        window.list();
    else
        window.logout(QStringLiteral("yamada"));
    QCOMPARE(window.boxes().texts(), QStringList{});
    QVERIFY(listConnection.connected());

    // Still the first database's users, in the grid and in what later actions read.
    QStringList expected = rows;
    if (first == QLatin1String("logout"))
        expected.last() = QStringLiteral("yamada|山田 美咲|0");
    QCOMPARE(window.gridRows(), expected);
    listed->execute(QStringLiteral("update USER_REGISTRY set name = 'x' where user_name = 'sato'"));
    refresh(window);
    QCOMPARE(window.boxes().texts(), QStringList{});
    QCOMPARE(window.gridRows().at(2), QStringLiteral("sato|x|0"));
    QCOMPARE(window.edit("DatabaseNameEdit")->text(), typed->address());
    QCOMPARE(typed->loginStates(), QStringList{QStringLiteral("other=1")});
}

void TestFreeze::connectAfterALossReadsTheProfileAnew()
{
    const std::unique_ptr<TestDatabase> first = m_server->createDatabase();
    const std::unique_ptr<TestDatabase> second = m_server->createDatabase(otherRegistry());
    QVERIFY(first && second);
    WindowFixture window;
    window.writeProfile(profileFor(*first));
    window.connect();
    window.list();
    const QStringList before = first->loginStates();
    window.boxes().clear();
    {
        const FrozenServer frozen(*m_server);
        window.logout(QStringLiteral("tanaka"));
    }
    QCOMPARE(window.boxes().errors().size(), 1);
    QVERIFY(!window.form().SQLConnection1->connected());
    window.boxes().clear();

    // A lost connection would re-attach where it was; a connect on purpose reads the
    // profile as it is now.
    window.writeProfile(profileFor(*second));
    window.connect();
    QCOMPARE(window.boxes().texts(), QStringList{QStringLiteral("データベースに接続しました")});
    QCOMPARE(window.edit("DatabaseNameEdit")->text(), second->address());
    window.boxes().clear();
    window.logout(QStringLiteral("other"));
    QCOMPARE(window.boxes().texts(), QStringList{});
    QCOMPARE(second->loginStates(), QStringList{QStringLiteral("other=0")});
    QCOMPARE(first->loginStates(), before);
}

void TestFreeze::attachToAHostThatDropsPackets_data()
{
    QTest::addColumn<QString>("database"); // on the host that drops packets
    QTest::addColumn<bool>("pressEsc");    // the operator gives up a second into the wait
    QTest::addColumn<QString>("error");    // part of the box's text

    const QString timedOut =
        QStringLiteral(
            "サーバー %1 (ポート 3050) から ConnectTimeout の %2 秒以内に応答がありません")
            .arg(kDroppingHost)
            .arg(kConnectTimeout);
    const QString cancelled = QStringLiteral("operation was cancelled");
    QTest::newRow("host:path, the connect timeout passes")
        << kDroppingHost + QStringLiteral(":/srv/users.fdb") << false << timedOut;
    QTest::newRow("URL form, the connect timeout passes")
        << QStringLiteral("inet4://%1:3050/users").arg(kDroppingHost) << false << timedOut;
    QTest::newRow("host:path, Esc")
        << kDroppingHost + QStringLiteral(":/srv/users.fdb") << true << cancelled;
}

void TestFreeze::attachToAHostThatDropsPackets()
{
    QFETCH(QString, database);
    QFETCH(bool, pressEsc);
    QFETCH(QString, error);

    const std::unique_ptr<TestDatabase> reachable = m_server->createDatabase();
    QVERIFY(reachable);
    WindowFixture window;
    QStringList profile = profileFor(*reachable);
    profile.replace(0, QStringLiteral("Database=") + database);
    window.writeProfile(profile);

    QElapsedTimer sinceClick;
    QElapsedTimer sinceEsc;
    QTimer operatorGivesUp;
    QObject::connect(&operatorGivesUp, &QTimer::timeout, [&] {
        if (pressEsc && !sinceEsc.isValid() && sinceClick.elapsed() >= 1000) {
            sinceEsc.start();
            QTest::keyClick(window.grid(), Qt::Key_Escape);
        }
    });
    operatorGivesUp.start(20);
    const testsupport::LoopWatch loop;
    sinceClick.start();
    window.connect();
    operatorGivesUp.stop();
    const qint64 clickToBox = sinceClick.elapsed();
    const qint64 escToBox = sinceEsc.isValid() ? sinceEsc.elapsed() : -1;
    qInfo("%s: click to box %lld ms, Esc to box %lld ms; the window's thread ran no events "
          "for %lld ms; box: %s",
          QTest::currentDataTag(), clickToBox, escToBox, loop.longestMs(),
          qPrintable(window.boxes().texts().join(u'|').replace(u'\n', u' ')));

    QCOMPARE(window.boxes().texts().size(), 1);
    QVERIFY2(window.boxes().errors().value(0).contains(error),
             qPrintable(window.boxes().texts().join(u'|')));
    if (pressEsc) {
        QVERIFY2(escToBox >= 0 && escToBox < 1000, qPrintable(QString::number(escToBox)));
    } else {
        // The system alone would go on trying for minutes.
        QVERIFY2(clickToBox >= kConnectTimeout * 1000 - 500,
                 qPrintable(QString::number(clickToBox)));
        QVERIFY2(clickToBox <= kConnectTimeout * 1000 + kMarginMs,
                 qPrintable(QString::number(clickToBox)));
    }
    QVERIFY2(loop.longestMs() < 1000, qPrintable(QString::number(loop.longestMs())));
    QVERIFY(!QGuiApplication::overrideCursor());
    QVERIFY(!window.form().SQLConnection1->connected());

    // The next action works: a connect to the server that answers, and its list.
    window.boxes().clear();
    window.writeProfile(profileFor(*reachable));
    window.connect();
    QCOMPARE(window.boxes().texts(), QStringList{QStringLiteral("データベースに接続しました")});
    window.boxes().clear();
    window.list();
    QCOMPARE(window.boxes().texts(), QStringList{});
    QCOMPARE(window.gridRows().size(), 4);
}

void TestFreeze::attachLetGoLeavesTheConnectionsToClose()
{
    // A host that takes the connection and never answers: fbclient's attach waits on it
    // for the whole connect timeout, and Esc lets that attach go.
    SilentHost silentHost;
    QVERIFY2(silentHost.port() != 0, strerror(errno));
    const std::unique_ptr<TestDatabase> reachable = m_server->createDatabase();
    QVERIFY(reachable);
    WindowFixture window;
    QStringList profile = profileFor(*reachable, {QStringLiteral("ConnectTimeout=30")});
    profile.replace(0,
                    QStringLiteral("Database=127.0.0.1/%1:/srv/users.fdb").arg(silentHost.port()));
    window.writeProfile(profile);
    QTimer::singleShot(1000, window.grid(),
                       [&] { QTest::keyClick(window.grid(), Qt::Key_Escape); });
    window.connect();
    QCOMPARE(window.boxes().texts().size(), 1);
    QVERIFY2(window.boxes().errors().value(0).contains(QStringLiteral("operation was cancelled")),
             qPrintable(window.boxes().texts().join(u'|')));

    // Meanwhile the profile's connection is made to the server that answers.
    window.boxes().clear();
    window.writeProfile(profileFor(*reachable));
    window.connect();
    QCOMPARE(window.boxes().texts(), QStringList{QStringLiteral("データベースに接続しました")});

    // The attach let go touches neither connection: both are closed at the end, though
    // the window must outlive that attach.
    QVERIFY(!window.form().releaseConnections());
    QVERIFY(!window.form().SQLConnection1->connected());

    // The host gives up: the attach fails, returns, and the window may go.
    silentHost.close();
    QTRY_VERIFY_WITH_TIMEOUT(window.form().releaseConnections(), 10000);
}

int main(int argc, char** argv)
{
    // Before Qt or fbclient start any thread: a namespace change reaches only the
    // calling thread and those it starts afterwards.
    g_isolationFailure = enterOwnNetwork();
    QApplication app(argc, argv);
    TestFreeze test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_freeze.moc"

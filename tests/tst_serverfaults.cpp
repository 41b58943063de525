// The real window when its server goes away under it: every action tells the driver's
// text and the window stays usable; once the server is back, everything works again
// without restarting the program. Uses a server of its own, since the one the test
// script runs is shared with the other tests.
#include "PrivateServer.h"
#include "ShownText.h"
#include "TestDatabase.h"
#include "WindowFixture.h"
#include "db/Error.h"
#include "db/SimpleDataSet.h"
#include "db/SqlConnection.h"
#include "ui/DBGrid.h"
#include "ui/DBNavigator.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <functional>
#include <memory>

using testsupport::PrivateServer;
using testsupport::TestDatabase;
using testsupport::WindowFixture;

namespace {

const QString kPassword = QStringLiteral("plumbtide");

/// fbclient's texts for a server or attachment that went away.
const QStringList kLostTexts{
    QStringLiteral("Error reading data from the connection"),
    QStringLiteral("Error writing data to the connection"),
    QStringLiteral("Unable to complete network request to host"),
    QStringLiteral("shutdown"), // the database's or the attachment's
};

bool isLostText(const QString& text)
{
    for (const QString& known : kLostTexts) {
        if (text.contains(known))
            return true;
    }
    return false;
}

/// One operator action, timed, with the boxes it raised.
struct Outcome
{
    QStringList texts;
    QStringList errors;
    qint64 milliseconds = 0;
};

} // namespace

class TestServerFaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void everyActionFailsThenWorksAgain_data();
    void everyActionFailsThenWorksAgain();
    void firstActionAfterARestartWorks_data();
    void firstActionAfterARestartWorks();

private:
    Outcome act(WindowFixture& window, const std::function<void()>& action, const char* what);
    void refresh(WindowFixture& window);
    /// Empty on success, else why the server could not be brought back.
    QString restart();
    std::unique_ptr<TestDatabase> makeDatabase();

    std::unique_ptr<PrivateServer> m_server;
    QStringList m_shown; // every text the windows showed, checked for the password
    std::unique_ptr<testsupport::OutputCapture> m_output;
};

void TestServerFaults::initTestCase()
{
    if (!QFileInfo(QStringLiteral("/usr/sbin/firebird")).isExecutable())
        QSKIP("no Firebird server program to start (run scripts/setup)");
    m_server = std::make_unique<PrivateServer>();
    const QString failure = m_server->start();
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

void TestServerFaults::cleanupTestCase()
{
    m_server.reset();
}

void TestServerFaults::init()
{
    m_shown.clear();
    m_output = std::make_unique<testsupport::OutputCapture>();
}

void TestServerFaults::cleanup()
{
    const QString printed = m_output->finish();
    // The list always logs in with the fixed password, and so does the profile here:
    // whatever went wrong, the operator never gets to see it.
    QString leak = testsupport::findSecret(m_shown, {kPassword});
    QVERIFY2(leak.isEmpty(), qPrintable(leak));
    leak = testsupport::findSecret({printed}, {kPassword});
    QVERIFY2(leak.isEmpty(), qPrintable(leak));
}

std::unique_ptr<TestDatabase> TestServerFaults::makeDatabase()
{
    return m_server->createDatabase();
}

QString TestServerFaults::restart()
{
    return m_server->restart();
}

Outcome TestServerFaults::act(WindowFixture& window, const std::function<void()>& action,
                              const char* what)
{
    window.boxes().clear();
    QElapsedTimer timer;
    timer.start();
    action();
    Outcome outcome{window.boxes().texts(), window.boxes().errors(), timer.elapsed()};
    qInfo("%s: %lld ms, %s", what, outcome.milliseconds,
          outcome.errors.isEmpty() ? "no error" : qPrintable(outcome.errors.join(u'|')));
    m_shown << testsupport::boxTexts(window.boxes()) << testsupport::shownTexts();
    return outcome;
}

void TestServerFaults::refresh(WindowFixture& window)
{
    QTest::mouseClick(window.navigator()->button(NavigatorButton::Refresh), Qt::LeftButton);
}

void TestServerFaults::everyActionFailsThenWorksAgain_data()
{
    QTest::addColumn<QString>("outage");
    QTest::newRow("server stopped") << "stop";
    QTest::newRow("server crashed") << "crash";
    QTest::newRow("database shut down") << "shutdown";
}

void TestServerFaults::everyActionFailsThenWorksAgain()
{
    QFETCH(QString, outage);
    const std::unique_ptr<TestDatabase> database = makeDatabase();
    QVERIFY(database);
    WindowFixture window;
    window.open(*database);
    window.logout(QStringLiteral("suzuki"));
    QCOMPARE(window.boxes().errors(), QStringList{});
    const QStringList listed = window.gridRows();
    QCOMPARE(listed.size(), 4);
    db::SqlConnection& listConnection = window.form().SimpleDataSet1->connection();
    db::SqlConnection& profileConnection = *window.form().SQLConnection1;
    QVERIFY(listConnection.connected());
    QVERIFY(profileConnection.connected());

    if (outage == QLatin1String("stop"))
        m_server->stop();
    else if (outage == QLatin1String("crash"))
        m_server->crash();
    else
        QCOMPARE(m_server->gfix({QStringLiteral("-shut"), QStringLiteral("full"),
                                 QStringLiteral("-force"), QStringLiteral("0")},
                                database->address()),
                 QString());

    // Refresh first: it is the one action that must keep the rows on screen.
    Outcome outcome = act(
        window, [&] { refresh(window); }, "refresh during the outage");
    QCOMPARE(outcome.texts.size(), 1);
    QVERIFY2(outcome.errors.size() == 1 && isLostText(outcome.errors.front()),
             qPrintable(outcome.texts.join(u'|')));
    QCOMPARE(window.gridRows(), listed);
    QVERIFY(!listConnection.connected()); // found lost, so the next use attaches anew

    outcome = act(
        window, [&] { window.logout(QStringLiteral("tanaka")); }, "logout during the outage");
    QCOMPARE(outcome.texts.size(), 1);
    QVERIFY2(outcome.errors.size() == 1 && isLostText(outcome.errors.front()),
             qPrintable(outcome.texts.join(u'|')));
    QCOMPARE(window.gridRows(), listed);
    QVERIFY(!profileConnection.connected());

    outcome = act(
        window, [&] { window.list(); }, "list during the outage");
    QCOMPARE(outcome.texts.size(), 1);
    QVERIFY2(outcome.errors.size() == 1 && isLostText(outcome.errors.front()),
             qPrintable(outcome.texts.join(u'|')));

    outcome = act(
        window, [&] { window.connect(); }, "connect during the outage");
    QCOMPARE(outcome.texts.size(), 1); // the driver's text, not also "could not connect"
    QVERIFY2(outcome.errors.size() == 1 && isLostText(outcome.errors.front()),
             qPrintable(outcome.texts.join(u'|')));

    // Still usable: nothing was disabled and the path is still shown.
    QVERIFY(window.button("ConnectionButton")->isEnabled());
    QVERIFY(window.button("ShowDataButton")->isEnabled());
    QVERIFY(window.button("ResetButton")->isEnabled());
    QCOMPARE(window.edit("DatabaseNameEdit")->text(), database->address());

    if (outage == QLatin1String("shutdown")) {
        QCOMPARE(m_server->gfix({QStringLiteral("-online"), QStringLiteral("normal")},
                                database->address()),
                 QString());
    } else {
        const QString failure = m_server->start();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    outcome = act(
        window, [&] { window.connect(); }, "connect after the outage");
    QCOMPARE(outcome.texts, QStringList{QStringLiteral("データベースに接続しました")});
    outcome = act(
        window, [&] { window.list(); }, "list after the outage");
    QCOMPARE(outcome.texts, QStringList{});
    QCOMPARE(window.gridRows(), listed);
    database->execute(
        QStringLiteral("update USER_REGISTRY set name = 'x' where user_name = 'sato'"));
    outcome = act(
        window, [&] { refresh(window); }, "refresh after the outage");
    QCOMPARE(outcome.texts, QStringList{});
    QCOMPARE(window.gridRows().at(2), QStringLiteral("sato|x|0"));
    outcome = act(
        window, [&] { window.logout(QStringLiteral("tanaka")); }, "logout after the outage");
    QCOMPARE(outcome.texts, QStringList{});
    QCOMPARE(database->loginStates(), (QStringList{"sato=0", "suzuki=0", "tanaka=0", "yamada=1"}));
    QCOMPARE(window.gridRows().front(), QStringLiteral("tanaka|田中 太郎|0"));
}

void TestServerFaults::firstActionAfterARestartWorks_data()
{
    QTest::addColumn<QString>("first");
    // "①接続" first is the recovery of everyActionFailsThenWorksAgain.
    QTest::newRow("list") << "list";
    QTest::newRow("refresh") << "refresh";
    QTest::newRow("logout") << "logout";
    // Only the profile connection attaches anew; the list's old attachment is found
    // lost by the refresh that follows the committed update.
    QTest::newRow("connect, then logout") << "connect+logout";
}

void TestServerFaults::firstActionAfterARestartWorks()
{
    QFETCH(QString, first);
    const std::unique_ptr<TestDatabase> database = makeDatabase();
    QVERIFY(database);
    WindowFixture window;
    window.open(*database);
    QCOMPARE(window.gridRows().size(), 4);

    // Nobody used the window while the server was away.
    const QString failure = restart();
    QVERIFY2(failure.isEmpty(), qPrintable(failure));

    for (const QString& action : first.split(u'+')) {
        const Outcome outcome = act(
            window,
            [&] {
                if (action == QLatin1String("connect"))
                    window.connect();
                else if (action == QLatin1String("list"))
                    window.list();
                else if (action == QLatin1String("refresh"))
                    refresh(window);
                else
                    window.logout(QStringLiteral("yamada"));
            },
            qPrintable(action + QStringLiteral(" after the restart")));
        QCOMPARE(outcome.texts, action == QLatin1String("connect")
                                    ? QStringList{QStringLiteral("データベースに接続しました")}
                                    : QStringList{});
    }
    if (first.endsWith(QLatin1String("logout"))) {
        QCOMPARE(database->loginStates(),
                 (QStringList{"sato=0", "suzuki=1", "tanaka=1", "yamada=0"}));
        QCOMPARE(window.gridRows().back(), QStringLiteral("yamada|山田 美咲|0"));
    }

    // Whatever came first, everything else works at once too.
    Outcome outcome = act(
        window, [&] { refresh(window); }, "refresh");
    QCOMPARE(outcome.texts, QStringList{});
    outcome = act(
        window, [&] { window.logout(QStringLiteral("tanaka")); }, "logout");
    QCOMPARE(outcome.texts, QStringList{});
    QCOMPARE(window.gridRows().front(), QStringLiteral("tanaka|田中 太郎|0"));
    outcome = act(
        window, [&] { window.list(); }, "list");
    QCOMPARE(outcome.texts, QStringList{});
    QCOMPARE(window.gridRows().size(), 4);
}

QTEST_MAIN(TestServerFaults)
#include "tst_serverfaults.moc"

// "④ログアウト処理" end to end in the real window: the lookup, the committed update and
// the refreshed grid, with every outcome the operator can meet.
#include "TestDatabase.h"
#include "WindowFixture.h"
#include "db/Attachment.h"
#include "db/RecordSet.h"
#include "db/SimpleDataSet.h"
#include "db/SqlConnection.h"
#include "db/SqlQuery.h"
#include "ui/DBGrid.h"
#include "ui/DataSource.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using testsupport::Engine;
using testsupport::TestDatabase;
using testsupport::WindowFixture;

namespace {

const QString kNotFound = QStringLiteral("ユーザー名が違います");

QStringList registryWithTrickyNames()
{
    QStringList setup = TestDatabase::standardRegistry();
    for (const char* name : {"o'brien", "' or '1'='1", "a;b", "c--", "山本", "Tanaka", "ito "})
        setup << QStringLiteral("insert into USER_REGISTRY (user_name, name, user_log_in)"
                                " values ('%1', 'x', 1)")
                     .arg(QString::fromUtf8(name).replace(u'\'', QLatin1String("''")));
    return setup;
}

} // namespace

class TestLogout : public QObject
{
    Q_OBJECT

private slots:
    void logoutChangesExactlyThatUserAndTheGridShowsIt();
    void namesAreComparedAsTheDatabaseDoes_data();
    void namesAreComparedAsTheDatabaseDoes();
    void clickEmptiesTheNameBoxButTabKeepsIt();
    void alreadyLoggedOutAndTwiceInARow();
    void listNeverOpenedStillCommits();
    void pendingGridEditsKeepTheOldRows();
    void untouchedEditorsOnANullRowKeepTheRefresh();
    void pathBoxChangedBeforeTheList();
    void logoutAfterAFailedReconnectTriesAgain();
    void refusedUpdateLeavesTheListAlone();
    void missingTableFailsTheLookup();
    void noTransactionOutlivesTheAction_data();
    void noTransactionOutlivesTheAction();
};

// Runs only where testsupport::requireServer() returns true. Row 1 column 2 is checked first so
// the later 0 is known to come from this logout. Only the named user's state changes, the grid
// keeps its row order and shows the new 0, and the query is closed once the update is done.
void TestLogout::logoutChangesExactlyThatUserAndTheGridShowsIt()
{
    if (!testsupport::requireServer())
        return;
    TestDatabase database(Engine::Server);
    WindowFixture window;
    window.open(database);
    QCOMPARE(window.cell(1, 2), QStringLiteral("1"));
    window.boxes().clear();

    window.logout(QStringLiteral("suzuki"));

    QCOMPARE(window.boxes().texts(), QStringList{}); // success shows no box
    QCOMPARE(database.loginStates(), (QStringList{"sato=0", "suzuki=0", "tanaka=1", "yamada=1"}));
    QCOMPARE(window.gridRows(), (QStringList{"tanaka|田中 太郎|1", "suzuki|鈴木 花子|0",
                                             "sato|佐藤 健|0", "yamada|山田 美咲|1"}));
    QVERIFY(!window.form().SQLQuery1->active()); // closed after the update
}

void TestLogout::namesAreComparedAsTheDatabaseDoes_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("loggedOut"); // users whose state went to 0
    QTest::addColumn<QString>("message");
    // Each row gives the typed name, the users expected to end at 0 and the one box text expected,
    // where empty means no box. Names holding a quote, a semicolon or a comment marker log out
    // only the row stored with that exact text, so the typed text reaches the database as a value
    // and not as SQL.
    QTest::newRow("unknown") << "nobody" << QStringList{} << kNotFound;
    // This row does not type anything; the test presses the button with the box still holding its
    // initial caption, and no stored user has that name.
    QTest::newRow("initial text") << "③ユーザー名を入力します" << QStringList{} << kNotFound;
    QTest::newRow("empty") << "" << QStringList{} << kNotFound;
    QTest::newRow("quote") << "o'brien" << QStringList{"o'brien"} << "";
    QTest::newRow("tautology") << "' or '1'='1" << QStringList{"' or '1'='1"} << "";
    // This text contains the tautology but is stored under no name, so no row at all changes and
    // the not-found box appears.
    QTest::newRow("tautology unquoted") << "x' or '1'='1" << QStringList{} << kNotFound;
    QTest::newRow("semicolon") << "a;b" << QStringList{"a;b"} << "";
    QTest::newRow("comment") << "c--" << QStringList{"c--"} << "";
    QTest::newRow("japanese") << "山本" << QStringList{"山本"} << "";
    // Comparison is case-sensitive: upper case finds nothing, and the mixed-case row is found only
    // by its exact spelling.
    QTest::newRow("letter case") << "TANAKA" << QStringList{} << kNotFound;
    QTest::newRow("mixed case row") << "Tanaka" << QStringList{"Tanaka"} << "";
    // Firebird pads the shorter side with blanks when it compares text.
    QTest::newRow("trailing blank typed") << "tanaka " << QStringList{"tanaka"} << "";
    QTest::newRow("trailing blank stored") << "ito" << QStringList{"ito "} << "";
    // Padding applies only at the end of the text, so a leading blank gives a value that matches
    // no row.
    QTest::newRow("leading blank") << " tanaka" << QStringList{} << kNotFound;
}

void TestLogout::namesAreComparedAsTheDatabaseDoes()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, loggedOut);
    QFETCH(QString, message);
    TestDatabase database(Engine::Embedded, registryWithTrickyNames());
    // Starts from the states before the action and sets to 0 only the listed users. The user is
    // everything before the last '=', so "' or '1'='1=1" yields the user "' or '1'='1", whose own
    // '=' signs stay in the name.
    QStringList expected = database.loginStates();
    for (QString& state : expected) {
        const QString user = state.left(state.lastIndexOf(u'='));
        if (loggedOut.contains(user))
            state = user + QStringLiteral("=0");
    }
    WindowFixture window;
    window.open(database);
    window.boxes().clear();

    // Pressing the button without touching the name box sends its initial caption as the name to
    // look up.
    if (typed == QStringLiteral("③ユーザー名を入力します"))
        window.click("ResetButton"); // the box still holds its initial text
    else
        window.logout(typed);

    QCOMPARE(window.boxes().texts(), message.isEmpty() ? QStringList{} : QStringList{message});
    QCOMPARE(database.loginStates(), expected);
    // A found user leaves the query closed (see the first test), so this active query marks the
    // not-found path.
    if (!message.isEmpty())
        QVERIFY(window.form().SQLQuery1->active()); // left open on its empty result
}

// A mouse click empties the name box whatever it holds, the initial caption or a typed name.
// Reaching the box by Tab keeps its text and selects all of it. Tab goes from the path box
// straight to the name box because the disabled list button between them is skipped.
void TestLogout::clickEmptiesTheNameBoxButTabKeepsIt()
{
    WindowFixture window;
    QLineEdit* name = window.edit("EditUserName");
    QCOMPARE(name->text(), QStringLiteral("③ユーザー名を入力します"));
    QTest::mouseClick(name, Qt::LeftButton);
    QCOMPARE(name->text(), QString());
    QTest::keyClicks(name, QStringLiteral("sato"));
    QTest::mouseClick(name, Qt::LeftButton); // also a name the operator typed
    QCOMPARE(name->text(), QString());

    name->setText(QStringLiteral("kept"));
    window.edit("DatabaseNameEdit")->setFocus();
    QTest::keyClick(window.edit("DatabaseNameEdit"), Qt::Key_Tab); // the list button is disabled
    QCOMPARE(QApplication::focusWidget(), name);
    QCOMPARE(name->text(), QStringLiteral("kept"));
    QCOMPARE(name->selectedText(), QStringLiteral("kept"));
}

// A user already at 0, and the same user logged out twice, are both silent: no box, and the states
// end as one logout each would leave them. Row 3 of the grid is the user logged out twice, in the
// row order the first test shows.
void TestLogout::alreadyLoggedOutAndTwiceInARow()
{
    TestDatabase database(Engine::Embedded);
    WindowFixture window;
    window.open(database);
    window.boxes().clear();
    window.logout(QStringLiteral("sato")); // already 0
    window.logout(QStringLiteral("yamada"));
    window.logout(QStringLiteral("yamada"));
    QCOMPARE(window.boxes().texts(), QStringList{});
    QCOMPARE(database.loginStates(), (QStringList{"sato=0", "suzuki=1", "tanaka=1", "yamada=0"}));
    QCOMPARE(window.cell(3, 2), QStringLiteral("0"));
}

// Upto::Connected stops before the list is opened. The update still commits, but the refresh
// reports the closed dataset, the grid stays empty and the list's own connection is never opened.
void TestLogout::listNeverOpenedStillCommits()
{
    TestDatabase database(Engine::Embedded);
    WindowFixture window;
    window.open(database, WindowFixture::Upto::Connected);
    window.boxes().clear();
    window.logout(QStringLiteral("tanaka"));
    QCOMPARE(window.boxes().errors(),
             QStringList{QStringLiteral(
                 "SimpleDataSet1: データセットは閉じているため, この操作は実行できません.")});
    QCOMPARE(database.loginStates(), (QStringList{"sato=0", "suzuki=1", "tanaka=0", "yamada=1"}));
    QCOMPARE(window.grid()->model()->rowCount(), 0);
    QVERIFY(!window.form().SimpleDataSet1->connection().connected());
}

// A pending grid edit blocks the refresh: the logout commits, one error asks for the changes to be
// applied first, and the grid keeps the edited row with its old state 1.
void TestLogout::pendingGridEditsKeepTheOldRows()
{
    TestDatabase database(Engine::Embedded);
    WindowFixture window;
    window.open(database);
    QAbstractItemModel* model = window.grid()->model();
    QVERIFY(model->setData(model->index(0, 1), QStringLiteral("書き換え")));
    window.boxes().clear();
    window.logout(QStringLiteral("tanaka"));
    QCOMPARE(window.boxes().errors(),
             QStringList{QStringLiteral("SimpleDataSet1: 最新のデータを取得する前に変更データを更新"
                                        "しなければなりません。.")});
    QCOMPARE(database.loginStates(), (QStringList{"sato=0", "suzuki=1", "tanaka=0", "yamada=1"}));
    QCOMPARE(window.gridRows().front(), QStringLiteral("tanaka|書き換え|1"));
    QCOMPARE(
        database.scalar(QStringLiteral("select name from USER_REGISTRY where user_name='tanaka'")),
        QStringLiteral("田中 太郎")); // grid edits never reach the database

    // A second "②ユーザー一覧" drops the edits, and the grid catches up.
    window.list();
    QCOMPARE(window.gridRows().front(), QStringLiteral("tanaka|田中 太郎|0"));
}

// Each of the two cells of the row with NULLs is clicked, double-clicked to open an editor and
// left by clicking another row. The check on hasChanges shows these editors mark nothing, so the
// logout's refresh runs and that row still reads as empty cells.
void TestLogout::untouchedEditorsOnANullRowKeepTheRefresh()
{
    // A double-click to copy a name is an everyday act, also on a user whose name and
    // login state are NULL.
    QStringList setup = TestDatabase::standardRegistry();
    setup << QStringLiteral("insert into USER_REGISTRY (user_name) values ('kato')");
    TestDatabase database(Engine::Embedded, setup);
    WindowFixture window;
    window.open(database);
    // The row inserted with only a user name shows both other cells empty; on failure every row is
    // printed.
    const int kato = int(window.gridRows().indexOf(QStringLiteral("kato||")));
    QVERIFY2(kato >= 0, qPrintable(window.gridRows().join(u',')));
    DBGrid* grid = window.grid();
    QWidget* viewport = grid->viewport();
    const auto centre = [grid](int row, int column) {
        return grid->visualRect(grid->model()->index(row, column)).center();
    };
    for (const int column : {1, 2}) {
        QTest::mouseClick(viewport, Qt::LeftButton, {}, centre(kato, column));
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, centre(kato, column));
        QVERIFY(grid->indexWidget(grid->model()->index(kato, column)) != nullptr);
        // Clicking column 0 of some other row ends the edit; row 1 is used when the NULL row is
        // row 0.
        QTest::mouseClick(viewport, Qt::LeftButton, {}, centre(kato == 0 ? 1 : 0, 0));
        QCoreApplication::processEvents();
    }
    QVERIFY(!window.form().DataSource1->hasChanges());
    window.boxes().clear();

    window.logout(QStringLiteral("tanaka"));

    QCOMPARE(window.boxes().texts(), QStringList{});
    QCOMPARE(database.loginStates(),
             (QStringList{"kato=<null>", "sato=0", "suzuki=1", "tanaka=0", "yamada=1"}));
    QVERIFY(window.gridRows().contains(QStringLiteral("tanaka|田中 太郎|0"))); // refreshed
    QCOMPARE(window.gridRows().at(kato), QStringLiteral("kato||"));
}

// The path box is changed after connecting and before the list opens. The grid then reads from the
// second database, while the logout updates through the connection made from the profile: only the
// profile database changes, and the grid keeps showing the second database with state 1.
void TestLogout::pathBoxChangedBeforeTheList()
{
    TestDatabase profileDatabase(Engine::Embedded);
    TestDatabase shownDatabase(Engine::Embedded);
    shownDatabase.execute(QStringLiteral("update USER_REGISTRY set name = 'shown'"));
    WindowFixture window;
    window.open(profileDatabase, WindowFixture::Upto::Connected);
    window.edit("DatabaseNameEdit")->setText(shownDatabase.address());
    window.list();
    QCOMPARE(window.gridRows().front(), QStringLiteral("tanaka|shown|1"));

    window.logout(QStringLiteral("tanaka"));
    QCOMPARE(profileDatabase.loginStates(),
             (QStringList{"sato=0", "suzuki=1", "tanaka=0", "yamada=1"}));
    QCOMPARE(shownDatabase.loginStates(),
             (QStringList{"sato=0", "suzuki=1", "tanaka=1", "yamada=1"}));
    QCOMPARE(window.gridRows().front(), QStringLiteral("tanaka|shown|1"));

    // A later path change does not move the open list connection.
    window.edit("DatabaseNameEdit")->setText(profileDatabase.address());
    window.list();
    QCOMPARE(window.gridRows().front(), QStringLiteral("tanaka|shown|1"));
}

// The profile is rewritten to a database that cannot exist, so connect() fails and leaves the
// connection closed. The next logout reports one error naming that path.
void TestLogout::logoutAfterAFailedReconnectTriesAgain()
{
    TestDatabase database(Engine::Embedded);
    WindowFixture window;
    window.open(database);
#if defined(Q_OS_WIN)
    // fbclient.dll has no engine of its own: the bad database is one the server lacks.
    const QString bad = testsupport::serverAddress() + QStringLiteral(":/no/such/folder/x.fdb");
#else
    const QString bad = QStringLiteral("/no/such/folder/x.fdb");
#endif
    window.writeProfile({QStringLiteral("Database=") + bad});
    window.connect(); // fails: the connection stays closed on the new, bad list
    window.boxes().clear();
    window.logout(QStringLiteral("tanaka"));
    QCOMPARE(window.boxes().errors().size(), 1);
    QVERIFY2(window.boxes().errors().front().contains(QLatin1String("/no/such/folder/x.fdb")),
             qPrintable(window.boxes().errors().front()));

    // Once the file is right again, a logout opens the connection by itself.
    window.form().SQLConnection1->params().setValue(QStringLiteral("Database"), database.address());
    window.boxes().clear();
    window.logout(QStringLiteral("tanaka"));
    QCOMPARE(window.boxes().texts(), QStringList{});
    QVERIFY(window.form().SQLConnection1->connected());
    QCOMPARE(window.cell(0, 2), QStringLiteral("0"));
}

// Runs only with a server. A user allowed only to select can run the lookup, but the update is
// refused: one "no permission" error, no state changes and the grid still shows 1. Adding the
// current milliseconds to the user name keeps each run's user new. The user is dropped at the end.
void TestLogout::refusedUpdateLeavesTheListAlone()
{
    if (!testsupport::requireServer())
        return;
    TestDatabase database(Engine::Server);
    // A user who may read the table but not change it.
    const QString user = QStringLiteral("READER_%1").arg(QDateTime::currentMSecsSinceEpoch());
    database.execute({QStringLiteral("create user %1 password 'reader'").arg(user),
                      QStringLiteral("grant select on USER_REGISTRY to %1").arg(user)});
    WindowFixture window;
    window.writeProfile({QStringLiteral("Database=") + database.address(),
                         QStringLiteral("User_Name=") + user, QStringLiteral("Password=reader")});
    window.connect();
    window.list();
    window.boxes().clear();
    window.logout(QStringLiteral("tanaka"));
    QCOMPARE(window.boxes().errors().size(), 1);
    QVERIFY2(window.boxes().errors().front().contains(QLatin1String("no permission")),
             qPrintable(window.boxes().errors().front()));
    QCOMPARE(database.loginStates(), (QStringList{"sato=0", "suzuki=1", "tanaka=1", "yamada=1"}));
    QCOMPARE(window.cell(0, 2), QStringLiteral("1"));
    database.execute(QStringLiteral("drop user %1").arg(user));
}

// The database holds only an unrelated table, so the lookup itself fails. One error names the
// missing table, the query is not left active and the connection stays open.
void TestLogout::missingTableFailsTheLookup()
{
    TestDatabase database(Engine::Embedded, {QStringLiteral("create table OTHER (a integer)")});
    WindowFixture window;
    window.open(database, WindowFixture::Upto::Connected);
    window.boxes().clear();
    window.logout(QStringLiteral("tanaka"));
    QCOMPARE(window.boxes().errors().size(), 1);
    QVERIFY2(window.boxes().errors().front().contains(QLatin1String("USER_REGISTRY")),
             qPrintable(window.boxes().errors().front()));
    QVERIFY(!window.form().SQLQuery1->active());
    QVERIFY(window.form().SQLConnection1->connected());
}

// One row where the lookup finds nothing and one where the update runs. Each must end with no
// transaction left open.
void TestLogout::noTransactionOutlivesTheAction_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("boxes");
    QTest::newRow("unknown name") << "nobody" << QStringList{kNotFound};
    QTest::newRow("logged out") << "tanaka" << QStringList{};
}

void TestLogout::noTransactionOutlivesTheAction()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, boxes);
    if (!testsupport::requireServer())
        return;
    TestDatabase database(Engine::Server);
    WindowFixture window;
    window.open(database);
    window.boxes().clear();

    // Asked from the database's side, by another attachment, as a monitor would see it.
    db::Attachment& profile = window.form().SQLConnection1->attachment();
    QString id;
    {
        db::Transaction transaction(profile, db::TransactionOptions{});
        id = db::fetchAll(profile, transaction,
                          QStringLiteral("select current_connection from rdb$database"))
                 .value(0, 0)
                 .toString();
        transaction.commit();
    }
    const QString openOnProfile =
        QStringLiteral("select count(*) from mon$transactions where mon$attachment_id = %1")
            .arg(id);
    {
        // The count sees a transaction of that attachment while one is open.
        db::Transaction held(profile, db::TransactionOptions{});
        QCOMPARE(database.scalar(openOnProfile), QStringLiteral("1"));
    }

    window.logout(typed);

    QCOMPARE(window.boxes().texts(), boxes);
    QCOMPARE(window.form().SQLQuery1->active(), !boxes.isEmpty()); // open on its empty result
    // After either outcome, none remains on the profile attachment.
    QCOMPARE(database.scalar(openOnProfile), QStringLiteral("0"));
    // Nor does the list's refresh leave one behind on its own connection.
    QCOMPARE(database.scalar(QStringLiteral("select count(*) from mon$transactions"
                                            " where mon$attachment_id <> current_connection")),
             QStringLiteral("0"));
}

QTEST_MAIN(TestLogout)
#include "tst_logout.moc"

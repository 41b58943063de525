// "①接続" in the real window: reading the profile, opening the profile connection and
// what the operator is told.
#include "TestDatabase.h"
#include "WindowFixture.h"
#include "db/Error.h"
#include "db/SimpleDataSet.h"
#include "db/SqlConnection.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using testsupport::Engine;
using testsupport::TestDatabase;
using testsupport::WindowFixture;

// Each slot builds its own WindowFixture and, where it needs one, its own TestDatabase.
// Server-engine cases return at once when testsupport::requireServer() is false.
class TestConnect : public QObject
{
    Q_OBJECT

private slots:
    void connectsAndTellsBeforeTheWindowChanges_data();
    void connectsAndTellsBeforeTheWindowChanges();
    void wrongPasswordShowsTheDriversTextAndChangesNothing();
    void missingProfileFileNamesThePath();
    void profileWithoutDatabaseTriesTheDefault();
    void secondConnectRereadsTheEditedFile();
    void failedReconnectKeepsTheButtonsAndThePath();
    void failedReconnectKeepsTheListsDecoding();
    void storedDriverNameIsChecked_data();
    void storedDriverNameIsChecked();
};

// The connect test runs once per engine. The row "server" sets server to true and "embedded" sets
// it to false.
void TestConnect::connectsAndTellsBeforeTheWindowChanges_data()
{
    QTest::addColumn<bool>("server");
    QTest::newRow("server") << true;
    QTest::newRow("embedded") << false;
}

void TestConnect::connectsAndTellsBeforeTheWindowChanges()
{
    QFETCH(bool, server);
    // Only the server row depends on requireServer(); the embedded row always goes on.
    if (server && !testsupport::requireServer())
        return;
    TestDatabase database(server ? Engine::Server : Engine::Embedded);
    WindowFixture window;
    // Blanks around the name, the "=" and the value, a lower-case section header,
    // comments and other sections must all be read as the operator meant them.
    testsupport::writeProfile(window.profilePath(), {});
    QFile file(window.profilePath());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The [OTHER] and [LATER] values and the commented line must not be used. The expected params
    // below hold only this section's address, with its padding and the trailing \r stripped.
    file.write(QStringLiteral("[OTHER]\nDatabase=/nowhere.fdb\n"
                              "[fbdocumentconnection]\n"
                              "; Database=/commented.fdb\n"
                              "   Database   =   %1   \r\n"
                              "User_Name=SYSDBA\nPassword=plumbtide\n"
                              "[LATER]\nDatabase=/later.fdb\n")
                   .arg(database.address())
                   .toUtf8());
    file.close();

    window.connect();

    QCOMPARE(window.boxes().texts(), QStringList{QStringLiteral("データベースに接続しました")});
    const testsupport::SeenBox& box = window.boxes().boxes().front();
    QCOMPARE(box.icon, QMessageBox::NoIcon);
    QCOMPARE(box.title, QStringLiteral("Tarnwick"));
    QCOMPARE(box.buttonCount, 1);
    // The box saw an empty path and both flags at 0, while the checks after it find the path set
    // and the buttons enabled. So the window changes only after the operator closes the success
    // message.
    QCOMPARE(box.windowState, QStringLiteral("path=;list=0;reset=0"));
    QCOMPARE(window.edit("DatabaseNameEdit")->text(), database.address());
    QVERIFY(window.button("ShowDataButton")->isEnabled());
    QVERIFY(window.button("ResetButton")->isEnabled());
    QVERIFY(window.form().SQLConnection1->connected());
    // The params hold exactly the section's three entries, in file order, with the blanks around
    // each name and value removed.
    QCOMPARE(
        window.form().SQLConnection1->params().entries(),
        (QStringList{"Database=" + database.address(), "User_Name=SYSDBA", "Password=plumbtide"}));
}

void TestConnect::wrongPasswordShowsTheDriversTextAndChangesNothing()
{
    if (!testsupport::requireServer())
        return;
    TestDatabase database(Engine::Server);
    WindowFixture window;
    window.writeProfileFor(database.address(), QStringLiteral("wrong"));
    window.connect();

    QCOMPARE(window.boxes().errors().size(), 1);
    const QString error = window.boxes().errors().front();
    QVERIFY2(error.startsWith(QLatin1String("Your user name and password are not defined")),
             qPrintable(error));
    // The driver's text may be shown, but it must never echo the password back.
    QVERIFY2(!error.contains(QLatin1String("wrong")), "the password is shown to the operator");
    QCOMPARE(window.boxes().boxes().front().title, QStringLiteral("Tarnwick"));
    // texts() holds every box shown, so a size of 1 means the error box alone with no follow-up
    // message.
    QCOMPARE(window.boxes().texts().size(), 1); // no "could not connect" after an error
    QVERIFY(!window.button("ShowDataButton")->isEnabled());
    QVERIFY(!window.button("ResetButton")->isEnabled());
    QVERIFY(window.edit("DatabaseNameEdit")->text().isEmpty());
    QVERIFY(!window.form().SQLConnection1->connected());
}

void TestConnect::missingProfileFileNamesThePath()
{
    // No profile is written for this window, so nothing exists at profilePath() when connect runs.
    WindowFixture window;
    window.connect();
    QCOMPARE(window.boxes().errors(),
             QStringList{QStringLiteral("ドライバ/接続レジストリファイル '%1' が見つかりません.")
                             .arg(window.profilePath())});
    QCOMPARE(window.boxes().boxes().front().icon, QMessageBox::Critical);
    // When the profile cannot be read, the connection's params stay empty and no connection is
    // tried.
    QVERIFY(window.form().SQLConnection1->params().entries().isEmpty());
    QVERIFY(!window.form().SQLConnection1->connected());
    QVERIFY(!window.button("ShowDataButton")->isEnabled());
    // The window stays usable: the next connect after the file appears works.
    TestDatabase database(Engine::Embedded);
    window.writeProfileFor(database.address());
    // Clearing drops the earlier error box, so the comparison below sees only the boxes from this
    // second connect.
    window.boxes().clear();
    window.connect();
    QCOMPARE(window.boxes().texts(), QStringList{QStringLiteral("データベースに接続しました")});
}

void TestConnect::profileWithoutDatabaseTriesTheDefault()
{
    WindowFixture window;
    // The profile has no Database entry, so connect falls back to the relative name database.gdb.
    window.writeProfile({QStringLiteral("User_Name=SYSDBA")});
    window.connect();
    // "database.gdb" is relative to the working folder, where no such database exists.
    QCOMPARE(window.boxes().errors().size(), 1);
    QVERIFY2(testsupport::isPlainPathFailure(window.boxes().errors().front(),
                                             QStringLiteral("database.gdb")),
             qPrintable(window.boxes().errors().front()));
#if defined(Q_OS_WIN)
    QSKIP("fbclient.dll opens a plain path only through a Firebird installation here");
#endif

    // When the default does open, the path box is emptied, not left as it was.
    TestDatabase database(Engine::Embedded);
    // Connecting first fills the path box. This lets the later connect that opens the default show
    // that the box is emptied rather than kept.
    window.open(database, WindowFixture::Upto::Connected);
    QCOMPARE(window.edit("DatabaseNameEdit")->text(), database.address());
    const QString before = QDir::currentPath();
    QTemporaryDir folder;
    QVERIFY(QFile::copy(database.filePath(), folder.filePath(QStringLiteral("database.gdb"))));
    // With the working folder switched, the relative name database.gdb resolves to the copy made
    // in the temporary folder.
    QDir::setCurrent(folder.path());
    window.writeProfile({QStringLiteral("User_Name=SYSDBA")});
    window.boxes().clear();
    window.connect();
    // The folder is restored before any check, because a failing QCOMPARE returns at once and
    // would leave the process inside a folder that is about to be removed.
    QDir::setCurrent(before);
    QCOMPARE(window.boxes().texts(), QStringList{QStringLiteral("データベースに接続しました")});
    QCOMPARE(window.edit("DatabaseNameEdit")->text(), QString());
    // The connection to the copy is closed before QTemporaryDir removes the folder that holds it.
    window.form().SQLConnection1->close();
}

void TestConnect::secondConnectRereadsTheEditedFile()
{
    TestDatabase first(Engine::Embedded);
    TestDatabase second(Engine::Embedded);
    first.execute(QStringLiteral("update USER_REGISTRY set name = 'first'"));
    WindowFixture window;
    window.open(first);
    const QStringList listed = window.gridRows();
    // The update set every name to 'first', so the first grid row shows that this database was the
    // one listed.
    QCOMPARE(listed.front(), QStringLiteral("tanaka|first|1"));

    // Upto::Connected stops after connecting and does not list, so the grid is not refreshed from
    // the second database.
    window.open(second, WindowFixture::Upto::Connected);
    QCOMPARE(window.edit("DatabaseNameEdit")->text(), second.address());
    // Two boxes: one success message from each open.
    QCOMPARE(window.boxes().texts().size(), 2);
    // The list keeps its own connection and rows.
    QCOMPARE(window.gridRows(), listed);
    // The list's dataset keeps its own connection open while SQLConnection1 moves to the second
    // database.
    QVERIFY(window.form().SimpleDataSet1->connection().connected());
}

void TestConnect::failedReconnectKeepsTheButtonsAndThePath()
{
    TestDatabase database(Engine::Embedded);
    WindowFixture window;
    window.open(database, WindowFixture::Upto::Connected);
    // The folder does not exist, so opening this path must fail.
    window.writeProfileFor(QStringLiteral("/no/such/folder/x.fdb"));
    window.connect();
    QCOMPARE(window.boxes().errors().size(), 1);
    QVERIFY(window.button("ShowDataButton")->isEnabled());
    QVERIFY(window.button("ResetButton")->isEnabled());
    QCOMPARE(window.edit("DatabaseNameEdit")->text(), database.address());
    // The failed attempt leaves SQLConnection1 closed, even though the buttons and the path box
    // still show the earlier database.
    QVERIFY(!window.form().SQLConnection1->connected());
}

void TestConnect::failedReconnectKeepsTheListsDecoding()
{
    // "José" stored as Latin-1 bytes in a column of character set NONE.
    TestDatabase database(Engine::Embedded,
                          {QStringLiteral("create table USER_REGISTRY (user_name varchar(31) "
                                          "not null primary key, name varchar(60), "
                                          "user_log_in smallint)"),
                           QStringLiteral("insert into USER_REGISTRY values "
                                          "('jose', x'4A6F73E9', 1)")},
                          QStringLiteral("NONE"));
    WindowFixture window;
    // ServerCharSet=ISO8859_1 makes the bytes in the NONE column decode as Latin-1, which gives
    // "José".
    window.writeProfile({QStringLiteral("Database=") + database.address(),
                         QStringLiteral("User_Name=SYSDBA"), QStringLiteral("Password=plumbtide"),
                         QStringLiteral("ServerCharSet=ISO8859_1")});
    window.connect();
    window.list();
    const QStringList shown{QStringLiteral("jose|José|1")};
    QCOMPARE(window.gridRows(), shown);

    // A profile that names another character set, and a database that cannot be opened.
    window.writeProfile({QStringLiteral("Database=/no/such/folder/x.fdb"),
                         QStringLiteral("User_Name=SYSDBA"), QStringLiteral("Password=plumbtide"),
                         QStringLiteral("ServerCharSet=UTF8")});
    window.connect();
    QCOMPARE(window.boxes().errors().size(), 1);
    window.list(); // reads the rows anew, on the database in the path box
    // The list still decodes with ISO8859_1, not the UTF8 named by the profile whose connect
    // failed.
    QCOMPARE(window.gridRows(), shown);
}

void TestConnect::storedDriverNameIsChecked_data()
{
    QTest::addColumn<QString>("driverName");
    QTest::addColumn<bool>("opens");
    QTest::newRow("as stored") << "Firebird" << true;
    // A different letter case still opens, so the stored driver name is compared without regard to
    // case.
    QTest::newRow("another letter case") << "FIREBIRD" << true;
    QTest::newRow("another driver") << "Interbase" << false;
    // An empty name is rejected, and the message then ends right after "Unknown driver: ".
    QTest::newRow("none") << "" << false;
}

void TestConnect::storedDriverNameIsChecked()
{
    QFETCH(QString, driverName);
    QFETCH(bool, opens);
    TestDatabase database(Engine::Embedded);
    // listSettings supplies working settings for the address; only the driver name is changed from
    // them.
    db::ConnectionSettings settings = testsupport::listSettings(database.address());
    settings.driverName = driverName;
    db::SqlConnection connection(QStringLiteral("SQLConnection1"), settings);
    QString error;
    // open() reports failure by throwing db::Error, so error stays null when the connection opens.
    try {
        connection.open();
    } catch (const db::Error& e) {
        error = e.message();
    }
    QCOMPARE(connection.connected(), opens);
    QCOMPARE(error, opens ? QString() : QStringLiteral("Unknown driver: ") + driverName);
}

QTEST_MAIN(TestConnect)
#include "tst_connect.moc"

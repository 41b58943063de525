// A throw-away Firebird database for tests.
#include "TestDatabase.h"

#include "db/Attachment.h"
#include "db/RecordSet.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <QUuid>

namespace testsupport {
namespace {

// The folder new database files go into: TW_TEST_DB_DIR when it is set and not empty, otherwise
// the system's temporary folder.
QString databaseFolder()
{
    const QString dir = qEnvironmentVariable("TW_TEST_DB_DIR");
    return dir.isEmpty() ? QDir::tempPath() : dir;
}

// Each call opens a new attachment of its own as SYSDBA; execute, rows and the destructor each
// take one and end it themselves.
db::Attachment attachTo(const QString& address)
{
    db::AttachOptions options;
    options.database = address;
    options.user = QStringLiteral("SYSDBA");
    options.password = QStringLiteral("plumbtide");
    return db::Attachment::attach(options);
}

} // namespace

bool isPlainPathFailure(const QString& error, const QString& path)
{
#if defined(Q_OS_WIN)
    Q_UNUSED(path);
    return error.contains(QLatin1String("xnet://"));
#else
    return error.contains(path);
#endif
}

// Empty when the variable is unset; requireServer and the Engine::Server constructor both read it.
QString serverAddress()
{
    return qEnvironmentVariable("TW_TEST_FB_SERVER");
}

// Three outcomes: a server is given (true), the script demanded one but it is missing (the test
// fails), or the test runs on its own (it is skipped). qFail and qSkip only record the result, so
// the caller must still return on false.
bool requireServer()
{
    if (!serverAddress().isEmpty())
        return true;
    if (qEnvironmentVariableIsSet("TW_TEST_REQUIRE_SERVER")) {
        QTest::qFail("TW_TEST_FB_SERVER is not set although the test script runs the tests",
                     __FILE__, __LINE__);
        return false;
    }
    QTest::qSkip("no Firebird server given (run the tests through scripts/test)", __FILE__,
                 __LINE__);
    return false;
}

QString versionServerAddress(const int major)
{
    // The variable name is built from `major`, e.g. 5 reads TW_TEST_FB5_SERVER.
    return qEnvironmentVariable(QStringLiteral("TW_TEST_FB%1_SERVER").arg(major).toLatin1());
}

// The same three-way decision as requireServer, per version: with major 4 it reads
// TW_TEST_FB4_SERVER and fails only when TW_TEST_REQUIRE_FB4 is set, otherwise it skips.
bool requireVersionServer(const int major)
{
    if (!versionServerAddress(major).isEmpty())
        return true;
    // Built once here so that the fail and the skip message name the same variable.
    const QString variable = QStringLiteral("TW_TEST_FB%1_SERVER").arg(major);
    if (qEnvironmentVariableIsSet(QStringLiteral("TW_TEST_REQUIRE_FB%1").arg(major).toLatin1())) {
        QTest::qFail(qPrintable(QStringLiteral("%1 is not set although this run requires a "
                                               "Firebird %2 server")
                                    .arg(variable)
                                    .arg(major)),
                     __FILE__, __LINE__);
        return false;
    }
    QTest::qSkip(
        qPrintable(
            QStringLiteral("no Firebird %1 server given (%2 is not set)").arg(major).arg(variable)),
        __FILE__, __LINE__);
    return false;
}

QStringList TestDatabase::standardRegistry()
{
    // Four users: sato has a NULL last_seen and yamada a NULL email, so both NULL cases appear;
    // sato alone has user_log_in 0.
    return {
        QStringLiteral("create table USER_REGISTRY ("
                       " user_name varchar(31) not null primary key,"
                       " name varchar(60),"
                       " user_log_in smallint,"
                       " email varchar(80),"
                       " last_seen timestamp)"),
        QStringLiteral("insert into USER_REGISTRY values ('tanaka', '田中 太郎', 1,"
                       " 'tanaka@example.jp', '2026-12-01 09:15:00')"),
        QStringLiteral("insert into USER_REGISTRY values ('suzuki', '鈴木 花子', 1,"
                       " 'suzuki@example.jp', '2026-12-02 10:00:00')"),
        QStringLiteral("insert into USER_REGISTRY values ('sato', '佐藤 健', 0,"
                       " 'sato@example.jp', null)"),
        QStringLiteral("insert into USER_REGISTRY values ('yamada', '山田 美咲', 1,"
                       " null, '2026-11-30 18:45:10')"),
    };
}

TestDatabase::TestDatabase(Engine engine, const QStringList& setupSql, const QString& charset)
    : m_filePath(newFilePath())
{
#if defined(Q_OS_WIN)
    // Windows has no embedded engine, so an Embedded request is made on the test script's server
    // instead.
    engine = Engine::Server;
#endif
    // A server address takes the form "host/port:path", e.g. "localhost/3050:/tmp/tw-<uuid>.fdb";
    // the embedded engine gets the bare path.
    m_address = engine == Engine::Server ? serverAddress() + u':' + m_filePath : m_filePath;
    create(setupSql, charset);
}

TestDatabase::TestDatabase(const QString& server, const QStringList& setupSql,
                           const QString& charset)
    : m_filePath(newFilePath())
{
#if defined(Q_OS_WIN)
    // On Windows an empty `server` falls back to the script's server, for the same reason as in
    // the other constructor; elsewhere an empty one means the embedded engine.
    const QString host = server.isEmpty() ? serverAddress() : server;
#else
    const QString& host = server;
#endif
    m_address = host.isEmpty() ? m_filePath : host + u':' + m_filePath;
    create(setupSql, charset);
}

QString TestDatabase::newFilePath()
{
    // A random UUID in the name keeps tests that run side by side, and files left by earlier runs,
    // from colliding.
    return QDir(databaseFolder())
        .filePath(
            QStringLiteral("tw-%1.fdb").arg(QUuid::createUuid().toString(QUuid::WithoutBraces)));
}

void TestDatabase::create(const QStringList& setupSql, const QString& charset)
{
    // The statement carries the full address, so the same text creates the database either on a
    // server or embedded.
    const QByteArray create =
        QStringLiteral("create database '%1' user 'SYSDBA' password 'plumbtide' "
                       "page_size 8192 default character set %2")
            .arg(m_address, charset)
            .toUtf8();
    db::fb::guarded([&] {
        db::fb::Status status;
        FB_BOOLEAN isCreate = false;
        // The 3 is the SQL dialect; the attachment the creation returns is used for nothing else
        // and is detached at once.
        db::fb::Ref<Firebird::IAttachment> created(db::fb::util()->executeCreateDatabase(
            &status, unsigned(create.size()), create.constData(), 3, &isCreate));
        created->detach(&status);
        (void)created.release();
    });
    // The setup runs only after the database exists, on a fresh attachment of execute's own.
    execute(setupSql);
}

TestDatabase::~TestDatabase()
{
    try {
        // Dropping needs an attachment; when attaching or dropping throws db::Error the file is
        // deleted directly instead.
        attachTo(m_address).dropDatabase();
    } catch (const db::Error&) {
        QFile::remove(m_filePath); // the server is gone; the file is ours to delete
    }
}

void TestDatabase::execute(const QStringList& statements) const
{
    // One attachment serves the whole list and is detached after the last statement.
    db::Attachment attachment = attachTo(m_address);
    for (const QString& statement : statements) {
        // Each statement gets its own transaction and commit, so a later statement sees what an
        // earlier one created, e.g. the inserts of standardRegistry see the table made by the
        // create before them.
        db::Transaction transaction(attachment, db::TransactionOptions{});
        db::fb::guarded([&] {
            db::fb::Status status;
            const QByteArray sql = statement.toUtf8();
            // Dialect 3 again; the null arguments mean no input or output messages, so the
            // statements take no parameters and return no rows.
            attachment.get()->execute(&status, transaction.get(), unsigned(sql.size()),
                                      sql.constData(), 3, nullptr, nullptr, nullptr, nullptr);
        });
        transaction.commit();
    }
    attachment.detach();
}

std::vector<QStringList> TestDatabase::rows(const QString& query) const
{
    db::Attachment attachment = attachTo(m_address);
    db::Transaction transaction(attachment, db::TransactionOptions{});
    const db::RecordSet records = db::fetchAll(attachment, transaction, query);
    std::vector<QStringList> result;
    // Each cell becomes text, with NULL turned into "<null>" so that it cannot be mistaken for an
    // empty string.
    for (qsizetype row = 0; row < records.rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < int(records.columns().size()); ++column) {
            const QVariant value = records.value(row, column);
            cells << (value.isNull() ? QStringLiteral("<null>") : value.toString());
        }
        result.push_back(cells);
    }
    transaction.commit();
    return result;
}

QString TestDatabase::scalar(const QString& query) const
{
    const std::vector<QStringList> result = rows(query);
    // An empty string when the query gives no row or the first row has no cells; otherwise the
    // first cell, which may be "<null>".
    return result.empty() || result.front().isEmpty() ? QString() : result.front().front();
}

QStringList TestDatabase::loginStates() const
{
    QStringList states;
    // With standardRegistry this gives "sato=0", "suzuki=1", "tanaka=1", "yamada=1", in user_name
    // order.
    for (const QStringList& row : rows(
             QStringLiteral("select user_name, user_log_in from USER_REGISTRY order by user_name")))
        states << row.join(u'=');
    return states;
}

std::vector<GridColumn> registryColumns()
{
    // Each entry is a field name, its header text and a width.
    return {{QStringLiteral("user_name"), QStringLiteral("ユーザー名"), 100},
            {QStringLiteral("name"), QStringLiteral("本名"), 120},
            {QStringLiteral("user_log_in"), QStringLiteral("ログ状態"), 80}};
}

db::ConnectionSettings listSettings(const QString& database)
{
    db::ConnectionSettings settings;
    // The same keys as the profile's FBDOCUMENTCONNECTION entries that writeProfileFor writes.
    settings.params.setValue(QStringLiteral("Database"), database);
    settings.params.setValue(QStringLiteral("User_Name"), QStringLiteral("SYSDBA"));
    settings.params.setValue(QStringLiteral("Password"), QStringLiteral("plumbtide"));
    return settings;
}

void writeProfile(const QString& path, const QStringList& entries)
{
    QFile file(path);
    // Without the file no later step can work, so a failure ends the whole test run.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write the profile %s", qPrintable(path));
    // The file is truncated first, so an earlier profile is replaced; the section header comes
    // first, then one UTF-8 line per entry.
    QByteArray text = "[FBDOCUMENTCONNECTION]\n";
    for (const QString& entry : entries)
        text += entry.toUtf8() + '\n';
    file.write(text);
}

QString errorText(const std::function<void()>& action)
{
    // Only db::Error is caught; any other exception leaves errorText.
    try {
        action();
    } catch (const db::Error& e) {
        return e.message();
    }
    return {};
}

} // namespace testsupport

// The in-memory list: reading every type, a missing table, a large list, and the model on it.
#include "TestDatabase.h"
#include "db/Error.h"
#include "db/SimpleDataSet.h"
#include "ui/DataSource.h"
#include "ui/ListModel.h"

#include <QAbstractItemModelTester>
#include <QDate>
#include <QDateTime>
#include <QTest>
#include <QTime>
#include <functional>
#include <limits>
#include <memory>

using testsupport::Engine;
using testsupport::errorText;
using testsupport::registryColumns;
using testsupport::TestDatabase;

namespace {

/// A list opened on a database, with its model, as the window wires them.
struct OpenList
{
    // Builds the chain in dependency order: list, then a source over it, then a model over the
    // source, then a tester over the model. The SQL is set and the list opened only at the end, so
    // the tester checks every signal the model emits while rows arrive. If open() throws, the
    // members already made are destroyed as the exception leaves the constructor.
    explicit OpenList(const QString& database,
                      const QString& sql = QStringLiteral("select * from USER_REGISTRY"))
    {
        list = std::make_unique<db::SimpleDataSet>(QStringLiteral("SimpleDataSet1"),
                                                   testsupport::listSettings(database));
        source = std::make_unique<DataSource>(QStringLiteral("DataSource1"), list.get());
        model = std::make_unique<ListModel>(source.get(), registryColumns());
        tester = std::make_unique<QAbstractItemModelTester>(
            model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        list->setCommandText(sql);
        list->open();
    }

    // Reads the model's default role, which is Qt::DisplayRole. A null cell therefore comes back
    // as an empty string; checks that must tell null from empty call model->data directly.
    QString cell(int row, int column) const
    {
        return model->data(model->index(row, column)).toString();
    }

    // Members are destroyed in reverse of this order: tester, model, source, list. Each object is
    // therefore gone before the one it points at.
    std::unique_ptr<db::SimpleDataSet> list;
    std::unique_ptr<DataSource> source;
    std::unique_ptr<ListModel> model;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

} // namespace

class TestSimpleDataSet : public QObject
{
    Q_OBJECT

private slots:
    void readsEveryRowOnBothEngines_data();
    void readsEveryRowOnBothEngines();
    void readsEveryFirebirdType();
    void showsOnlyTheGridColumns();
    void missingTableLeavesTheListClosed();
    void largeListIsReadWhole();
};

// The embedded row is added only off Windows. The server row is always added but returns early
// when no server is available.
void TestSimpleDataSet::readsEveryRowOnBothEngines_data()
{
    QTest::addColumn<bool>("server");
#if !defined(Q_OS_WIN) // Windows' fbclient.dll has no embedded engine
    QTest::newRow("embedded") << false;
#endif
    QTest::newRow("server") << true;
}

void TestSimpleDataSet::readsEveryRowOnBothEngines()
{
    QFETCH(bool, server);
    if (server && !testsupport::requireServer())
        return;
    TestDatabase database(server ? Engine::Server : Engine::Embedded);
    OpenList open(database.address());

    // The default database has four rows, and the source sits on the first one right after open.
    // The list keeps all five table columns, not only those the grid shows.
    QCOMPARE(open.model->rowCount(), 4);
    QCOMPARE(open.source->currentRow(), 0);
    QCOMPARE(open.list->records().columns().size(), std::size_t(5));
    QStringList names;
    // Joins the first three grid columns with '|', for example "tanaka|田中 太郎|1", so one comparison
    // covers the order and content of every row.
    for (int row = 0; row < 4; ++row)
        names << open.cell(row, 0) + u'|' + open.cell(row, 1) + u'|' + open.cell(row, 2);
    QCOMPARE(names, QStringList(
                        {QStringLiteral("tanaka|田中 太郎|1"), QStringLiteral("suzuki|鈴木 花子|1"),
                         QStringLiteral("sato|佐藤 健|0"), QStringLiteral("yamada|山田 美咲|1")}));
    // Columns the grid does not show are read all the same.
    const int email = open.list->records().columnIndex(QStringLiteral("EMAIL"));
    QVERIFY(email >= 0);
    QCOMPARE(open.list->records().value(0, email).toString(), QStringLiteral("tanaka@example.jp"));
    // Row 3 is yamada, whose EMAIL is null. isNull tells it apart from an empty string.
    QVERIFY(open.list->records().value(3, email).isNull());
    const int lastSeen = open.list->records().columnIndex(QStringLiteral("last_seen"));
    QCOMPARE(open.list->records().value(1, lastSeen).toDateTime(),
             QDateTime(QDate(2026, 12, 2), QTime(10, 0)));
}

void TestSimpleDataSet::readsEveryFirebirdType()
{
    // One column per Firebird type. Row 0 holds edge values such as the smallint minimum, the
    // integer maximum, the bigint minimum and a leap day. Row 1 sets only user_name, so every
    // other column is null.
    TestDatabase database(
        Engine::Embedded,
        {QStringLiteral(
             "create table USER_REGISTRY (user_name varchar(31), name char(10),"
             " name_sjis varchar(20) character set SJIS_0208, raw_bytes char(4) character set "
             "octets,"
             " user_log_in smallint, i integer, b bigint, n numeric(9,2), d decimal(18,4),"
             " nn numeric(4,1), f float, dp double precision, dt date, tm time, ts timestamp,"
             " ok boolean, memo blob sub_type text, bin blob sub_type binary)"),
         QStringLiteral("insert into USER_REGISTRY values ('all', '日本語', 'カタカナ',"
                        " x'00FF10AB', -32768, 2147483647, -9223372036854775808, -0.05,"
                        " 12345678901234.5678, 999.9, 1.5, 2.25, '2024-02-29', '23:59:58.1234',"
                        " '1999-12-31 12:34:56', true, '長い説明文', x'DEADBEEF')"),
         QStringLiteral("insert into USER_REGISTRY (user_name) values ('nulls')")});
    OpenList open(database.address());
    QCOMPARE(open.list->records().rowCount(), 2);

    // Looks a column up by name and aborts the run with qFatal when it is absent, so an index of
    // -1 never reaches value(). The row defaults to 0.
    const auto value = [&](const char* column, int row = 0) {
        const int index = open.list->records().columnIndex(QString::fromLatin1(column));
        if (index < 0)
            qFatal("no column %s", column);
        return open.list->records().value(row, index);
    };
    QCOMPARE(value("name").toString(), QStringLiteral("日本語")); // CHAR padding is dropped
    QCOMPARE(value("name_sjis").toString(), QStringLiteral("カタカナ"));
    // An OCTETS column comes back as raw bytes rather than decoded text.
    QCOMPARE(value("raw_bytes").toByteArray(), QByteArray::fromHex("00FF10AB"));
    QCOMPARE(value("user_log_in").toLongLong(), -32768);
    QCOMPARE(value("i").toLongLong(), 2147483647);
    QCOMPARE(value("b").toLongLong(), std::numeric_limits<qint64>::min());
    // Exact numerics are compared as text, so every digit and the scale must survive.
    // 12345678901234.5678 has 18 significant digits, more than a double holds exactly.
    QCOMPARE(value("n").toString(), QStringLiteral("-0.05"));
    QCOMPARE(value("d").toString(), QStringLiteral("12345678901234.5678"));
    QCOMPARE(value("nn").toString(), QStringLiteral("999.9"));
    QCOMPARE(value("f").toDouble(), 1.5);
    QCOMPARE(value("dp").toDouble(), 2.25);
    QCOMPARE(value("dt").toDate(), QDate(2024, 2, 29));
    // '23:59:58.1234' has four fractional digits. QTime keeps milliseconds, so the expected value
    // is 123 ms and the fourth digit is dropped.
    QCOMPARE(value("tm").toTime(), QTime(23, 59, 58, 123));
    QCOMPARE(value("ts").toDateTime(), QDateTime(QDate(1999, 12, 31), QTime(12, 34, 56)));
    QCOMPARE(value("ok").toBool(), true);
    QCOMPARE(value("memo").toString(), QStringLiteral("長い説明文"));
    QCOMPARE(value("bin").toByteArray(), QByteArray::fromHex("DEADBEEF"));
    // A subset of columns is checked on row 1, the row where only user_name was inserted.
    for (const char* column :
         {"name", "raw_bytes", "b", "n", "dt", "tm", "ts", "ok", "memo", "bin"})
        QVERIFY2(value(column, 1).isNull(), column);
}

void TestSimpleDataSet::showsOnlyTheGridColumns()
{
    // The quoted "User_Name" keeps its mixed case, no name column exists, and extra is a column
    // the grid does not list.
    TestDatabase database(
        Engine::Embedded,
        {QStringLiteral("create table USER_REGISTRY (id integer, \"User_Name\" varchar(10),"
                        " extra varchar(5), user_log_in smallint)"),
         QStringLiteral("insert into USER_REGISTRY values (7, 'kato', 'x', 1)")});
    OpenList open(database.address());
    // The column count and headers come from registryColumns(), not from the table, so the table's
    // four columns still give three.
    QCOMPARE(open.model->columnCount(), 3);
    QCOMPARE(open.model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("本名"));
    QCOMPARE(open.cell(0, 0), QStringLiteral("kato"));           // matched without regard to case
    // A grid column with no matching table field yields a null cell that cannot be edited.
    QVERIFY(open.model->data(open.model->index(0, 1)).isNull()); // no "name" column
    QVERIFY(!(open.model->flags(open.model->index(0, 1)) & Qt::ItemIsEditable));
    QCOMPARE(open.cell(0, 2), QStringLiteral("1"));
}

void TestSimpleDataSet::missingTableLeavesTheListClosed()
{
    // The database has a table, but not USER_REGISTRY. The settings are built by hand with only
    // the Database parameter.
    TestDatabase database(Engine::Embedded, {QStringLiteral("create table OTHER (a integer)")});
    db::ConnectionSettings settings;
    settings.params.setValue(QStringLiteral("Database"), database.address());
    db::SimpleDataSet list(QStringLiteral("SimpleDataSet1"), settings);
    list.setCommandText(QStringLiteral("select * from USER_REGISTRY"));
    // The message errorText returns for the failing open() must name the table and carry the
    // server's "Table unknown" text.
    const QString message = errorText([&] { list.open(); });
    QVERIFY2(message.contains(QLatin1String("USER_REGISTRY")), qPrintable(message));
    QVERIFY(message.contains(QLatin1String("Table unknown")));
    // A failed open leaves the list inactive with no rows, while its connection stays attached.
    QVERIFY(!list.active());
    QCOMPARE(list.records().rowCount(), 0);
    QVERIFY(list.connection().connected()); // the attachment itself succeeded and stays
}

void TestSimpleDataSet::largeListIsReadWhole()
{
    // The block inserts rows 'u0' to 'u19999', with log-in state alternating 0 and 1 by mod(i, 2).
    TestDatabase database(
        Engine::Embedded,
        {QStringLiteral("create table USER_REGISTRY (user_name varchar(31) not null primary key,"
                        " name varchar(60), user_log_in smallint)"),
         QStringLiteral(
             "execute block as declare i integer = 0; begin"
             " while (i < 20000) do begin"
             "  insert into USER_REGISTRY values ('u' || :i, '利用者' || :i, mod(:i, 2));"
             "  i = i + 1; end end")});
    OpenList open(database.address());
    // All 20000 rows are in the model straight after open, and the last one is readable without
    // scrolling first.
    QCOMPARE(open.model->rowCount(), 20000);
    QCOMPARE(open.cell(19999, 1), QStringLiteral("利用者19999"));
    // last() moves the source's current row to the final index, 19999.
    open.source->last();
    QCOMPARE(open.source->currentRow(), 19999);
}

// Runs the slots under a QCoreApplication, with no GUI application created.
QTEST_GUILESS_MAIN(TestSimpleDataSet)
#include "tst_simpledataset.moc"

// The grid's model and the list under it, as every reader sees them: the grid, a strict
// model checker, and a reader that looks at every cell whenever the list says anything.
// Also how long texts are shown, and the grid's edits kept in memory.
#include "BoxWatcher.h"
#include "TestDatabase.h"
#include "WindowFixture.h"
#include "db/Error.h"
#include "db/SimpleDataSet.h"
#include "ui/DBGrid.h"
#include "ui/DataSource.h"
#include "ui/FormComponents.h"
#include "ui/ListModel.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QFile>
#include <QHash>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>

using testsupport::Engine;
using testsupport::errorText;
using testsupport::registryColumns;
using testsupport::TestDatabase;

namespace {

/// Reads everything a screen reader could ask for at every signal of the list: each
/// value of each row, each cell and row header of the model. Whatever fails to read,
/// or reads a state that cannot be, is noted with the signal that exposed it.
class EveryCellReader : public QObject
{
public:
    // The constructor ties each of the nine list signals below to a full read, so the reader runs
    // once for every notification, including those fired by the first open.
    EveryCellReader(const DataSource* list, const QAbstractItemModel* model)
        : m_list(list), m_model(model)
    {
        watch(&DataSource::aboutToReset, "aboutToReset");
        watch(&DataSource::reset, "reset");
        watch(&DataSource::rowsAboutToBeInserted, "rowsAboutToBeInserted");
        watch(&DataSource::rowsInserted, "rowsInserted");
        watch(&DataSource::rowAboutToBeRemoved, "rowAboutToBeRemoved");
        watch(&DataSource::rowRemoved, "rowRemoved");
        watch(&DataSource::rowChanged, "rowChanged");
        watch(&DataSource::currentRowChanged, "currentRowChanged");
        watch(&DataSource::stateChanged, "stateChanged");
    }

    // ShownList opens the list in its constructor, so reads made during that first load carry an
    // empty step. Tests assign this before each perform call, so a fault names the step that
    // triggered it.
    QString step; // the action under way, for the report
    // Each entry reads "step at signal: what went wrong". The test requires the list to be empty
    // at the end, and prints all entries, one per line, if it is not.
    QStringList faults;
    // Counts calls of readAll. The test checks it is above zero, which shows the signals really
    // fired and an empty fault list is not empty by accident.
    int reads = 0;

private:
    // Signal is a pointer to a DataSource member signal. The name is a string literal with static
    // storage, so capturing the raw pointer in the lambda stays valid for the reader's whole life.
    template <class Signal> void watch(Signal signal, const char* name)
    {
        // Passing this as the context object ends the connection when the reader is destroyed, so
        // a signal from the list can never reach a deleted reader.
        connect(m_list, signal, this, [this, name] { readAll(QLatin1String(name)); });
    }

    // Makes two passes at each signal. The first goes through the DataSource and records faults.
    // The second goes through the model and discards its answers, so that pass only shows the
    // model can answer for every row it counts without failing.
    void readAll(QLatin1String signal)
    {
        // Counted before any check, so every signal counts even when it exposes a fault.
        ++reads;
        // Captures step and signal by reference, so each fault message is formatted when it
        // happens with the current step.
        const auto fault = [&](const QString& what) {
            faults << QStringLiteral("%1 at %2: %3").arg(step, signal, what);
        };
        // Row count and current row are read once at the start, so every check in this call sees
        // the same snapshot.
        const qsizetype rows = m_list->recordCount();
        const qsizetype current = m_list->currentRow();
        // A current row of -1 means no row is current. With 4 rows, the valid values are -1 to 3,
        // and 4 or -2 would be recorded as a fault.
        if (current < -1 || current >= rows)
            fault(QStringLiteral("current row %1 of %2").arg(current).arg(rows));
        // While the list is inserting, the current row must exist and be marked as inserted. Any
        // other combination is a state that cannot be.
        const DataSetState state = m_list->state();
        // The current < 0 test comes first, so rowState is never called with -1.
        if (state == DataSetState::Insert &&
            (current < 0 || m_list->rowState(current) != RowState::Inserted))
            fault(QStringLiteral("inserting, but the current row is no new row"));
        // Every value of every row is read, not only visible ones. The value itself is thrown
        // away; only a thrown std::exception is turned into a fault.
        for (qsizetype row = 0; row < rows; ++row) {
            // The column count comes from the list's own columns, which may differ from the grid's
            // columns read in the second pass.
            for (int column = 0; column < int(m_list->columns().size()); ++column) {
                try {
                    // Any exception type not derived from std::exception is not caught here and
                    // leaves the slot.
                    m_list->value(row, column);
                } catch (const std::exception& e) {
                    fault(QStringLiteral("value(%1, %2) threw %3")
                              .arg(row)
                              .arg(column)
                              .arg(QString::fromUtf8(e.what())));
                }
            }
        }
        // The model may still count the old rows while a change is announced; it must
        // answer for every row it counts.
        for (int row = 0; row < m_model->rowCount(); ++row) {
            // The vertical header is read per row because it shows each row's edit state, which
            // changes during inserts, edits and deletes.
            m_model->headerData(row, Qt::Vertical);
            // Display text, edit text and flags are all read. Each one reaches the list's values
            // differently for long texts and edited rows.
            for (int column = 0; column < m_model->columnCount(); ++column) {
                const QModelIndex cell = m_model->index(row, column);
                m_model->data(cell);
                m_model->data(cell, Qt::EditRole);
                m_model->flags(cell);
            }
        }
    }

    // Neither pointer is owned. ShownList destroys the reader before the source and grid it points
    // to.
    const DataSource* m_list;
    const QAbstractItemModel* m_model;
};

/// A list on a database shown in a grid, as the window wires them, with a fatal model
/// checker and the reader on it.
struct ShownList
{
    // The wiring order matters. The tester and reader are attached before open, so they see the
    // signals of the first load as well as those of every later step.
    explicit ShownList(const QString& database)
    {
        // The list's connection settings come from the test database given by its address.
        list = std::make_unique<db::SimpleDataSet>(QStringLiteral("SimpleDataSet1"),
                                                   testsupport::listSettings(database));
        source = std::make_unique<DataSource>(QStringLiteral("DataSource1"), list.get());
        grid = std::make_unique<DBGrid>();
        // registryColumns decides the grid's columns. Tests rely on grid column 1 being the name
        // column.
        grid->setDataSource(source.get(), registryColumns());
        // With Fatal reporting, any broken model rule stops the test at once instead of being
        // logged.
        tester = std::make_unique<QAbstractItemModelTester>(
            grid->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        reader = std::make_unique<EveryCellReader>(source.get(), grid->model());
        // The grid is sized and shown so that visualRect, mouse clicks and key presses in the
        // tests hit real cells.
        grid->resize(400, 300);
        grid->show();
        // Every table in these tests is read whole with this one query. Tests that need other
        // columns change the table, not the query.
        list->setCommandText(QStringLiteral("select * from USER_REGISTRY"));
        list->open();
    }

    ListModel* model() const { return grid->listModel(); }
    // Returns the display text, which for long values is the cut prefix, not the stored value.
    QString cell(int row, int column) const
    {
        return model()->data(model()->index(row, column)).toString();
    }
    // Returns an index into the list's records, used with source->value. The grid's column numbers
    // are used separately with the model.
    int column(const char* field) const
    {
        return list->records().columnIndex(QString::fromLatin1(field));
    }
    // Reads through the DataSource rather than the model, so the expected names are checked
    // against the list itself.
    QStringList userNames() const
    {
        QStringList names;
        for (qsizetype row = 0; row < source->recordCount(); ++row)
            names << source->value(row, column("user_name")).toString();
        return names;
    }

    // Members are destroyed in reverse order: reader, tester, grid, source, then list. Each object
    // thus goes before the ones it points to, ending with the list the source was built on.
    std::unique_ptr<db::SimpleDataSet> list;
    std::unique_ptr<DataSource> source;
    std::unique_ptr<DBGrid> grid;
    std::unique_ptr<QAbstractItemModelTester> tester;
    std::unique_ptr<EveryCellReader> reader;
};

/// One step of a table case: a call on the list, a model edit "edit:ROW:COLUMN:TEXT",
/// or a key pressed in the grid "key:NAME". Returns false on an unknown step.
bool perform(ShownList& shown, const QString& step)
{
    // The steps act on the DataSource, except close and open, which go to its data set directly.
    DataSource& list = *shown.source;
    // For "edit:1:1:変更", parts are "edit", "1", "1" and "変更", so row 1, column 1 gets that text.
    if (step.startsWith(QLatin1String("edit:"))) {
        const QStringList parts = step.split(u':');
        const QModelIndex cell = shown.model()->index(parts[1].toInt(), parts[2].toInt());
        // The result of setData is returned, so an edit the model refuses fails the step just like
        // an unknown one.
        return shown.model()->setData(cell, parts[3]);
    }
    // "key:" is four characters long, so mid(4) leaves the key name. For example, "key:CtrlDelete"
    // becomes "CtrlDelete".
    if (step.startsWith(QLatin1String("key:"))) {
        // Built once on the first key step and then shared. Keys are sent to the grid, which
        // decides what each one does.
        static const QHash<QString, std::pair<Qt::Key, Qt::KeyboardModifiers>> keys{
            {QStringLiteral("Insert"), {Qt::Key_Insert, Qt::NoModifier}},
            {QStringLiteral("Escape"), {Qt::Key_Escape, Qt::NoModifier}},
            {QStringLiteral("Down"), {Qt::Key_Down, Qt::NoModifier}},
            {QStringLiteral("CtrlDelete"), {Qt::Key_Delete, Qt::ControlModifier}}};
        const auto key = keys.find(step.mid(4));
        if (key == keys.end())
            return false;
        // keyClick sends a press and a release to the grid widget. A known key always counts as
        // success, whatever the grid does with it.
        QTest::keyClick(shown.grid.get(), key->first, key->second);
        return true;
    }
    // Each entry calls one DataSource or data set method by step name. Unknown names fall through
    // to the false return below.
    static const QHash<QString, std::function<void(DataSource&)>> calls{
        {QStringLiteral("insert"), [](auto& l) { l.insert(); }},
        {QStringLiteral("append"), [](auto& l) { l.append(); }},
        {QStringLiteral("cancel"), [](auto& l) { l.cancel(); }},
        {QStringLiteral("post"), [](auto& l) { l.post(); }},
        {QStringLiteral("delete"), [](auto& l) { l.deleteCurrent(); }},
        {QStringLiteral("refresh"), [](auto& l) { l.refresh(); }},
        {QStringLiteral("close"), [](auto& l) { l.dataSet()->close(); }},
        {QStringLiteral("open"), [](auto& l) { l.dataSet()->open(); }},
        {QStringLiteral("next"), [](auto& l) { l.next(); }},
        {QStringLiteral("last"), [](auto& l) { l.last(); }}};
    // The lookup uses the whole step text, so "insert" matches but "insert " would not.
    const auto call = calls.find(step);
    if (call == calls.end())
        return false;
    (*call)(list);
    return true;
}

/// USER_REGISTRY whose "name" column, the grid's second, is of `sqlType`: row 0 holds
/// `value` (SQL, "null" for NULL), row 1 is there to move to.
QStringList typedRegistry(const QString& sqlType, const QString& value)
{
    // Both arguments are pasted into SQL as they are. Text values must therefore carry their own
    // quotes, as in kTypedValues, and "null" gives a NULL cell.
    return {QStringLiteral("create table USER_REGISTRY (user_name varchar(31), name %1, "
                           "user_log_in smallint)")
                .arg(sqlType),
            QStringLiteral("insert into USER_REGISTRY values ('a', %1, 1)").arg(value),
            QStringLiteral("insert into USER_REGISTRY values ('b', null, 1)")};
}

/// The database for a case: the embedded engine, or a Firebird 4 server for its types.
std::unique_ptr<TestDatabase> databaseFor(bool fb4, const QStringList& setup)
{
    // Without a version-4 server address the embedded engine is used. Rows marked fb4 are skipped
    // before this is reached when no such server is present.
    if (fb4)
        return std::make_unique<TestDatabase>(testsupport::versionServerAddress(4), setup);
    return std::make_unique<TestDatabase>(Engine::Embedded, setup);
}

/// Column types with a value of each; fb4 marks the types Firebird 4 brought.
struct TypedValue
{
    // Names the test rows, for example "integer, NULL, F2, Esc".
    const char* name;
    const char* sqlType;
    // An SQL literal pasted into the insert statement, quoted where the type needs it.
    const char* value;
    // Defaults to false, so only the last four entries need a version-4 server.
    bool fb4 = false;
};

// Each of the 19 entries gives an extreme or detailed value of one type, such as a type's smallest
// value or a double with 17 significant digits, so that reading it into the editor and back must
// lose nothing.
const TypedValue kTypedValues[] = {
    {"varchar", "varchar(60)", "'José García'"},
    {"char", "char(8)", "'abc'"},
    {"text blob", "blob sub_type text", "'本文 text'"},
    {"smallint", "smallint", "-32768"},
    {"integer", "integer", "2147483647"},
    {"bigint", "bigint", "-9223372036854775808"},
    {"numeric(9,3)", "numeric(9,3)", "12.340"},
    {"numeric(18,4)", "numeric(18,4)", "-12345678901234.5678"},
    {"double", "double precision", "1.2345678901234567"},
    {"double, exponent", "double precision", "-6.02214076e-23"},
    {"float", "float", "1.2345"},
    {"date", "date", "'2026-12-13'"},
    {"time", "time", "'12:34:56.789'"},
    {"timestamp", "timestamp", "'2026-12-13 23:59:58.999'"},
    {"boolean", "boolean", "false"},
    {"int128", "int128", "-170141183460469231731687303715884105728", true},
    {"numeric(38,10)", "numeric(38,10)", "1234567890123456789012345678.0123456789", true},
    {"decfloat", "decfloat(34)", "1.234567890123456789012345678901234E-100", true},
    {"time with time zone", "time with time zone", "'12:34:56.7891 Europe/Berlin'", true},
};

} // namespace

// Each _data slot fills the table for the test of the same name, which QTest then runs once per
// row.
class TestListModel : public QObject
{
    Q_OBJECT

private slots:
    void everyNotificationCanBeRead_data();
    void everyNotificationCanBeRead();
    void longTextShowsABoundedPrefix_data();
    void longTextShowsABoundedPrefix();
    void hugeTextIsHeldWhole();
    void storedAutoEditOffKeepsCellsFromEditing();
    void longTextEditableUpToTheEditorsLimit_data();
    void longTextEditableUpToTheEditorsLimit();
    void untouchedEditorChangesNothing_data();
    void untouchedEditorChangesNothing();
    void typedValueIsStored_data();
    void typedValueIsStored();
    void editsStayInMemoryAndBlockRefresh();
    void insertAndDeleteAreTrackedPerRow();
    void refreshOfAClosedListIsRefused();
    void refreshRereadsTheTable();
};

// steps is a space-separated list for perform. userNames is the expected user_name of each
// remaining row, in order. changes is whether edits are still pending, and confirmations is the
// number of message boxes expected.
void TestListModel::everyNotificationCanBeRead_data()
{
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QStringList>("userNames");
    QTest::addColumn<bool>("changes");
    QTest::addColumn<int>("confirmations");

    // These are the user names the default database holds, in row order. Every row below compares
    // against this list or a copy of it.
    const QStringList all{QStringLiteral("tanaka"), QStringLiteral("suzuki"),
                          QStringLiteral("sato"), QStringLiteral("yamada")};
    // Returns a copy of all without that one name, for rows whose delete removes a stored row.
    const auto without = [&](const QString& name) {
        QStringList names = all;
        names.removeOne(name);
        return names;
    };
    // Most rows expect the list to return exactly to its starting state with nothing pending.
    QTest::newRow("insert, cancel") << "insert cancel" << all << false << 0;
    QTest::newRow("Insert key, Escape") << "key:Insert key:Escape" << all << false << 0;
    QTest::newRow("Down on the last row, Escape")
        << "last key:Down key:Escape" << all << false << 0;
    // next makes row 1 current, so the new row is placed at row 1 before the refresh drops it.
    QTest::newRow("insert, refresh") << "next insert refresh" << all << false << 0;
    QTest::newRow("insert, close, reopen") << "insert close open" << all << false << 0;
    // Moving away from a new row that was never typed into drops that row.
    QTest::newRow("untouched new row left") << "insert next" << all << false << 0;
    QTest::newRow("insert typed, delete before posting")
        << "insert edit:0:0:kato delete" << all << false << 0;
    // After next, insert puts the new row at row 1, so the edit targets row 1. A row inserted and
    // posted, then deleted, leaves no change.
    QTest::newRow("insert typed, post, delete")
        << "next insert edit:1:0:kato post delete" << all << false << 0;
    // With four rows and the last one current, append adds row 4. Posting it keeps the row, so
    // changes is true.
    QTest::newRow("insert typed, post, kept")
        << "last append edit:4:0:kato post" << all + QStringList{QStringLiteral("kato")} << true
        << 0;
    QTest::newRow("edit, cancel") << "edit:0:0:zzz cancel" << all << false << 0;
    QTest::newRow("edit, post, delete")
        << "edit:1:1:変更 post delete" << without(QStringLiteral("suzuki")) << true << 0;
    // Deleting while the edit is still unposted removes the stored row and still counts as a
    // pending change.
    QTest::newRow("edit, delete while editing")
        << "edit:2:1:変更 delete" << without(QStringLiteral("sato")) << true << 0;
    // Ctrl+Delete in the grid asks for confirmation, so these rows expect exactly one box,
    // apparently answered yes, since the edited row is gone.
    QTest::newRow("edit, Ctrl+Delete")
        << "edit:1:1:変更 key:CtrlDelete" << without(QStringLiteral("suzuki")) << true << 1;
    QTest::newRow("Insert key, Ctrl+Delete") << "key:Insert key:CtrlDelete" << all << false << 1;
    // Down on the last row adds a new row 4. The row is typed into, then removed with Ctrl+Delete,
    // leaving the four stored rows.
    QTest::newRow("Down on the last row, typed, Ctrl+Delete")
        << "last key:Down edit:4:0:kato key:CtrlDelete" << all << false << 1;
    // Column 2 of the grid takes "0", the one numeric edit among these rows.
    QTest::newRow("edit the last row, post, delete it")
        << "last edit:3:2:0 post delete" << without(QStringLiteral("yamada")) << true << 0;
    // Closing drops a posted edit as well, so nothing is pending afterwards.
    QTest::newRow("edit, post, close, reopen") << "edit:0:1:x post close open" << all << false << 0;
    // Four deletes empty the list. Inserting and cancelling on an empty list must then still read
    // cleanly, while the deletes stay pending.
    QTest::newRow("delete every row, then insert and cancel")
        << "delete delete delete delete insert cancel" << QStringList() << true << 0;
}

// Runs one row of steps with the reader, the fatal tester and the box watcher attached, then
// checks the list and grid against the expected end state.
void TestListModel::everyNotificationCanBeRead()
{
    QFETCH(QString, steps);
    QFETCH(QStringList, userNames);
    QFETCH(bool, changes);
    QFETCH(int, confirmations);

    TestDatabase database(Engine::Embedded);
    // A snapshot of the table taken before the list is opened, so the end can show that no step
    // wrote to the database.
    const QStringList before = database.loginStates();
    // Created before the list is shown, so any box opened during opening or any step is counted.
    testsupport::BoxWatcher boxes;
    ShownList shown(database.address());
    // step is assigned before perform, so faults raised by the signals of that call are labelled
    // with it.
    for (const QString& step : steps.split(u' ')) {
        shown.reader->step = step;
        // An unknown step or a refused edit stops the row and reports the step text.
        QVERIFY2(perform(shown, step), qPrintable(step));
    }

    // All faults are joined one per line so every failure appears in the test report.
    QVERIFY2(shown.reader->faults.isEmpty(), qPrintable(shown.reader->faults.join(u'\n')));
    QVERIFY(shown.reader->reads > 0);
    QCOMPARE(boxes.errors(), QStringList());
    // Counts every box, not only error boxes, so an unexpected confirmation fails as well.
    QCOMPARE(int(boxes.boxes().size()), confirmations);
    QCOMPARE(shown.userNames(), userNames);
    QCOMPARE(shown.source->hasChanges(), changes);
    // The model must agree with the list on the number of rows after the last step.
    QCOMPARE(shown.model()->rowCount(), int(userNames.size()));
    // The grid follows the list's current row wherever the steps left it.
    if (shown.source->currentRow() >= 0)
        QCOMPARE(shown.grid->currentIndex().row(), int(shown.source->currentRow()));
    // Compared with the snapshot taken before the list opened.
    QCOMPARE(database.loginStates(), before); // nothing of it reaches the database
}

// Both columns hold the SQL expression and the expected whole text. shown is the expected cell
// text, the first kShownLength UTF-16 units plus "…" when cut.
void TestListModel::longTextShowsABoundedPrefix_data()
{
    constexpr qsizetype limit = ListModel::kShownLength;
    QTest::addColumn<QString>("expression"); // SQL for the name, built by the database
    QTest::addColumn<QString>("whole");
    QTest::addColumn<QString>("shown");

    // a is one character short of the limit, so a + 'a' is exactly the limit.
    const QString a(limit - 1, u'a');
    QTest::newRow("short") << "'田中 太郎'" << QStringLiteral("田中 太郎")
                           << QStringLiteral("田中 太郎");
    // A text of exactly kShownLength units is shown whole, without "…".
    QTest::newRow("exactly the limit")
        << QStringLiteral("rpad('', %1, 'a')").arg(limit) << a + u'a' << a + u'a';
    // limit + 1 characters: the first limit characters are shown, and the ellipsis replaces the
    // last one.
    QTest::newRow("one past the limit") << QStringLiteral("rpad('', %1, 'a')").arg(limit + 1)
                                        << a + QStringLiteral("aa") << a + QStringLiteral("a…");
    // Multi-byte characters across the cut: the bytes decoded must end on a character.
    QTest::newRow("three-byte characters across the cut")
        << QStringLiteral("rpad('', %1, 'a') || '日本語'").arg(limit - 1)
        << a + QStringLiteral("日本語") << a + QStringLiteral("日…");
    // limit + 5 copies of a single-unit character show limit copies plus "…", so the cut counts
    // characters, not their three bytes each.
    QTest::newRow("all three-byte characters")
        << QStringLiteral("rpad('', %1, '名')").arg(limit + 5)
        << QStringLiteral("名").repeated(limit + 5)
        << QStringLiteral("名").repeated(limit) + QStringLiteral("…");
    // A character outside the BMP is two UTF-16 units; the cut must not split it.
    QTest::newRow("surrogate pair across the cut")
        << QStringLiteral("rpad('', %1, 'a') || '😀b'").arg(limit - 1) << a + QStringLiteral("😀b")
        << a + QStringLiteral("…");
}

// Each value is stored twice, as a text blob and as a long VARCHAR, so both reading paths must
// give the same whole value and the same cut.
void TestListModel::longTextShowsABoundedPrefix()
{
    QFETCH(QString, expression);
    QFETCH(QString, whole);
    QFETCH(QString, shown);

    TestDatabase database(
        Engine::Embedded,
        {QStringLiteral("create table USER_REGISTRY (user_name varchar(31), name blob sub_type "
                        "text, name_short varchar(8000), user_log_in smallint)"),
         QStringLiteral("insert into USER_REGISTRY values ('u', %1, %1, 1)").arg(expression)});
    ShownList list(database.address());
    // A row is cut exactly when the expected cell text differs from the whole text.
    const bool cut = shown != whole;
    for (const char* field : {"name", "name_short"}) {
        const int column = list.column(field);
        QCOMPARE(list.source->value(0, column).toString(), whole);
        bool isWhole = false;
        const QString prefix =
            list.source->valuePrefix(0, column, ListModel::kShownLength, &isWhole).toString();
        // For the row one past the limit, the prefix is limit 'a's with isWhole false, and the "…"
        // added here matches shown.
        QCOMPARE(prefix + (isWhole ? QString() : QStringLiteral("…")), shown);
        QCOMPARE(isWhole, !cut);
    }
    // Column 1 of the grid is the blob column, name.
    const QModelIndex cell = list.model()->index(0, 1);
    QCOMPARE(list.model()->data(cell).toString(), shown);
    // Shown cut or not, a text the line editor can hold is edited whole.
    QCOMPARE(list.model()->data(cell, Qt::EditRole).toString(), whole);
    // Every row here is within the editor's limit, so the cell stays editable even when shown cut.
    QVERIFY(list.model()->flags(cell) & Qt::ItemIsEditable);

    // A row with a pending or posted edit holds its values as text; it is cut alike.
    QVERIFY(list.model()->setData(list.model()->index(0, 0), QStringLiteral("v")));
    QCOMPARE(list.model()->data(cell).toString(), shown);
    list.source->post();
    QCOMPARE(list.model()->data(cell).toString(), shown);
    // After posting, the list still holds the whole text, not the cut one shown.
    QCOMPARE(list.source->value(0, list.column("name")).toString(), whole);
}

// Doubling "名前" 20 times gives 2^21 characters, all single UTF-16 units, held in one blob row
// between two short rows.
void TestListModel::hugeTextIsHeldWhole()
{
    // 2^20 times "名前": 6 MiB of UTF-8, built by the database by doubling.
    TestDatabase database(
        Engine::Embedded,
        {QStringLiteral("create table USER_REGISTRY (user_name varchar(31), name blob sub_type "
                        "text, user_log_in smallint)"),
         QStringLiteral("insert into USER_REGISTRY values ('tanaka', '田中 太郎', 1)"),
         QStringLiteral("execute block as declare s blob sub_type text = '名前';"
                        " declare i integer = 0; begin"
                        " while (i < 20) do begin s = s || s; i = i + 1; end"
                        " insert into USER_REGISTRY values ('big', :s, 1); end"),
         QStringLiteral("insert into USER_REGISTRY values ('sato', '佐藤 健', 0)")});
    ShownList list(database.address());
    // The 'big' row is row 1, between the two short ones.
    QCOMPARE(list.source->recordCount(), 3);
    const int name = list.column("name");
    const QString expected = QStringLiteral("名前").repeated(qsizetype(1) << 20);
    // Sizes are compared first, and the full comparison uses ==, because QCOMPARE would print both
    // multi-megabyte strings on failure.
    QCOMPARE(list.source->value(1, name).toString().size(), expected.size());
    QVERIFY(list.source->value(1, name).toString() == expected);

    const QModelIndex cell = list.model()->index(1, 1);
    const QString shown = list.model()->data(cell).toString();
    // The shown text is kShownLength characters plus the one-unit ellipsis.
    QCOMPARE(shown.size(), ListModel::kShownLength + 1);
    QCOMPARE(shown, expected.left(ListModel::kShownLength) + u'…');
    // At 2^21 units the text is past the editor's limit, so the cell refuses editing.
    QVERIFY(!(list.model()->flags(cell) & Qt::ItemIsEditable));
    // The following short row is shown uncut, so the cut applies only to the long value.
    QCOMPARE(list.model()->data(list.model()->index(2, 1)).toString(), QStringLiteral("佐藤 健"));

    // Editing another cell of that row, keeping the edit, then leaving: still whole.
    QVERIFY(list.model()->setData(list.model()->index(1, 2), QStringLiteral("0")));
    list.source->next();
    QCOMPARE(list.source->rowState(1), RowState::Modified);
    QVERIFY(list.source->value(1, name).toString() == expected);
    QCOMPARE(list.model()->data(cell).toString(), shown);
    // The stored blob still has its full character count, and the pending edit never reaches the
    // database.
    QCOMPARE(database.scalar(QStringLiteral(
                 "select char_length(name) from USER_REGISTRY where user_name = 'big'")),
             QString::number(expected.size()));
}

// Values are built as blobs because a VARCHAR cannot hold texts of this length. editable is
// whether the grid may open an editor on them.
void TestListModel::longTextEditableUpToTheEditorsLimit_data()
{
    constexpr qsizetype limit = ListModel::kEditableLength;
    QTest::addColumn<QString>("expression"); // a blob: longer than any VARCHAR
    QTest::addColumn<QString>("whole");
    QTest::addColumn<bool>("editable");

    // A text of exactly kEditableLength units is editable.
    QTest::newRow("the editor's limit")
        << QStringLiteral("rpad(cast('' as blob sub_type text), %1, 'a')").arg(limit)
        << QString(limit, u'a') << true;
    // One unit more and the cell is read-only.
    QTest::newRow("one past it")
        << QStringLiteral("rpad(cast('' as blob sub_type text), %1, 'a')").arg(limit + 1)
        << QString(limit + 1, u'a') << false;
    // The limit counts UTF-16 units, not bytes: three bytes each, one unit each.
    QTest::newRow("three-byte characters up to it")
        << QStringLiteral("rpad(cast('' as blob sub_type text), %1, '名')").arg(limit)
        << QStringLiteral("名").repeated(limit) << true;
    // One character, but two units, past the limit.
    QTest::newRow("a surrogate pair past it")
        << QStringLiteral("rpad(cast('' as blob sub_type text), %1, 'a') || '😀'").arg(limit - 1)
        << QString(limit - 1, u'a') + QStringLiteral("😀") << false;
}

// Opens the editor with F2 and checks it holds the whole text. It then checks that Return without
// a change edits nothing, and that deleting one character stores the shortened whole text.
void TestListModel::longTextEditableUpToTheEditorsLimit()
{
    QFETCH(QString, expression);
    QFETCH(QString, whole);
    QFETCH(bool, editable);

    TestDatabase database(
        Engine::Embedded,
        {QStringLiteral("create table USER_REGISTRY (user_name varchar(31), name blob sub_type "
                        "text, user_log_in smallint)"),
         QStringLiteral("insert into USER_REGISTRY values ('u', %1, 1)").arg(expression),
         QStringLiteral("insert into USER_REGISTRY values ('v', 'short', 1)")});
    ShownList list(database.address());
    QVERIFY(list.source->value(0, list.column("name")).toString() == whole);
    const QModelIndex cell = list.model()->index(0, 1);
    // Every row here is longer than kShownLength, so the cell always shows the cut prefix with
    // "…".
    QCOMPARE(list.model()->data(cell).toString(),
             whole.left(ListModel::kShownLength) + QStringLiteral("…"));
    QCOMPARE(bool(list.model()->flags(cell) & Qt::ItemIsEditable), editable);
    DBGrid& grid = *list.grid;
    // F2 only opens an editor on the current cell of a grid that has focus.
    grid.setFocus();
    grid.setCurrentIndex(cell);
    QTest::keyClick(&grid, Qt::Key_F2);
    // qobject_cast gives nullptr when no widget is open on the cell or the widget is not a line
    // edit.
    auto* editor = qobject_cast<QLineEdit*>(grid.indexWidget(cell));
    if (!editable) {
        QCOMPARE(editor, nullptr); // F2 opens nothing
        // The model refuses the value as well, so the read-only state is not just a matter of the
        // view.
        QVERIFY(!list.model()->setData(cell, QStringLiteral("x")));
        QCOMPARE(list.source->state(), DataSetState::Browse);
        return;
    }
    QVERIFY(editor != nullptr);
    // == is used instead of QCOMPARE to avoid printing texts this long.
    QVERIFY(editor->text() == whole); // nothing cut
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents(); // the editor hands its text over queued
    QCOMPARE(grid.indexWidget(cell), nullptr);
    // Confirming the unchanged text leaves the row untouched and the list in browse mode.
    QCOMPARE(list.source->rowState(0), RowState::Unchanged);
    QCOMPARE(list.source->state(), DataSetState::Browse);

    // A change at the end is kept whole, and so is the text.
    QTest::keyClick(&grid, Qt::Key_F2);
    editor = qobject_cast<QLineEdit*>(grid.indexWidget(cell));
    QVERIFY(editor != nullptr);
    // Home then Delete removes the first character, so the stored text must become whole.mid(1).
    QTest::keyClick(editor, Qt::Key_Home);
    QTest::keyClick(editor, Qt::Key_Delete);
    QCOMPARE(editor->text().size(), whole.size() - 1);
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents(); // the editor hands its text over queued
    QCOMPARE(grid.indexWidget(cell), nullptr);
    // post completes the row's edit, and the row stays marked as modified in memory.
    list.source->post();
    QCOMPARE(list.source->rowState(0), RowState::Modified);
    QVERIFY(list.source->value(0, list.column("name")).toString() == whole.mid(1));
}

// Each typed value gives six rows, with its value and with NULL, times three gestures, for 114
// rows in total.
void TestListModel::untouchedEditorChangesNothing_data()
{
    QTest::addColumn<QString>("sqlType");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("fb4");
    QTest::addColumn<QString>("gesture");

    for (const TypedValue& typed : kTypedValues) {
        // value is compared by pointer with typed.value, which is exact here because both come
        // from the same array entry.
        for (const char* value : {typed.value, "null"}) {
            for (const char* gesture : {"double-click, leave", "F2, Esc", "F2, Enter"}) {
                QTest::addRow("%s, %s, %s", typed.name, value == typed.value ? "value" : "NULL",
                              gesture)
                    << QString::fromLatin1(typed.sqlType) << QString::fromUtf8(value) << typed.fb4
                    << QString::fromLatin1(gesture);
            }
        }
    }
}

// Opens the editor on the name cell with a double-click or F2, then leaves it by clicking another
// row, Esc or Enter. The stored value must keep its null state, its type and its value, and the
// cell must keep its text.
void TestListModel::untouchedEditorChangesNothing()
{
    QFETCH(QString, sqlType);
    QFETCH(QString, value);
    QFETCH(bool, fb4);
    QFETCH(QString, gesture);
    // When requireVersionServer(4) reports false, the row ends here without any check.
    if (fb4 && !testsupport::requireVersionServer(4))
        return;

    const auto database = databaseFor(fb4, typedRegistry(sqlType, value));
    testsupport::BoxWatcher boxes;
    ShownList list(database->address());
    DataSource& data = *list.source;
    const int field = list.column("name");
    const QVariant before = data.value(0, field);
    // The row really holds NULL exactly when the SQL value was "null".
    QCOMPARE(before.isNull(), value == QLatin1String("null"));
    const QModelIndex cell = list.model()->index(0, 1);
    // The cell's text before the gesture, compared again at the end.
    const QString shown = list.model()->data(cell).toString();
    DBGrid& grid = *list.grid;
    QWidget* viewport = grid.viewport();

    if (gesture.startsWith(QLatin1String("double-click"))) {
        // A double-click is two clicks, the second also reported as a double-click.
        const QPoint at = grid.visualRect(cell).center();
        QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, at);
    } else {
        // The F2 gestures need focus and the cell made current first, just as in the other editor
        // tests.
        grid.setFocus();
        grid.setCurrentIndex(cell);
        QTest::keyClick(&grid, Qt::Key_F2);
    }
    auto* editor = qobject_cast<QLineEdit*>(grid.indexWidget(cell));
    QVERIFY(editor != nullptr);
    // Kept to check below that the editor's text converts back to the same value.
    const QString editorText = editor->text();
    if (gesture.endsWith(QLatin1String("leave")))
        QTest::mouseClick(viewport, Qt::LeftButton, {},
                          grid.visualRect(list.model()->index(1, 0)).center());
    else
        QTest::keyClick(editor,
                        gesture.endsWith(QLatin1String("Esc")) ? Qt::Key_Escape : Qt::Key_Return);
    QCoreApplication::processEvents(); // the editor hands its text over queued
    // The editor widget is gone after the queued handover, whichever gesture ended it.
    QCOMPARE(grid.indexWidget(cell), nullptr);
    data.last(); // leaving the row keeps whatever edit it has

    QCOMPARE(data.rowState(0), RowState::Unchanged);
    QVERIFY(!data.hasChanges());
    const QVariant after = data.value(0, field);
    QCOMPARE(after.isNull(), before.isNull());
    // The type id is compared too, since a value read back from text could compare equal while
    // being of another type.
    QCOMPARE(after.typeId(), before.typeId());
    QCOMPARE(after, before);
    // The cell shows the same text as before the gesture, including any cut or formatting.
    QCOMPARE(list.model()->data(cell).toString(), shown);
    QCOMPARE(boxes.errors(), QStringList());

    // The editor's text is the value exactly: stored back, it is the same value.
    if (!before.isNull()) {
        // Storing the editor's text through setValue must succeed and convert back to the column's
        // type. For the double row, that means all 17 significant digits must be in the text.
        QVERIFY(data.setValue(0, field, editorText));
        QCOMPARE(data.value(0, field).typeId(), before.typeId());
        QCOMPARE(data.value(0, field), before);
    }
    // Discards the edit setValue made, so the row does not stay in edit mode.
    data.cancel();
}

// typed is what the user types over the whole old value. shown and edited are the display and edit
// texts of the cell afterwards.
void TestListModel::typedValueIsStored_data()
{
    QTest::addColumn<QString>("sqlType");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");  // what the cell shows afterwards
    QTest::addColumn<QString>("edited"); // what its editor opens with afterwards

    QTest::newRow("varchar") << "varchar(60)"
                             << "'José'"
                             << "Ana"
                             << "Ana"
                             << "Ana";
    QTest::newRow("varchar, NULL") << "varchar(60)"
                                   << "null"
                                   << "佐藤"
                                   << "佐藤"
                                   << "佐藤";
    QTest::newRow("integer, NULL") << "integer"
                                   << "null"
                                   << "-7"
                                   << "-7"
                                   << "-7";
    // A numeric(9,3) value is shown and edited with its three decimal places, so "2.5" becomes
    // "2.500".
    QTest::newRow("numeric, fewer places") << "numeric(9,3)"
                                           << "1"
                                           << "2.5"
                                           << "2.500"
                                           << "2.500";
    // A double keeps all 17 significant digits, so the nearest value to 0.3 is not rounded away in
    // either view.
    QTest::newRow("double, all digits") << "double precision"
                                        << "0"
                                        << "0.30000000000000004"
                                        << "0.30000000000000004"
                                        << "0.30000000000000004";
    QTest::newRow("float") << "float"
                           << "0"
                           << "0.1"
                           << "0.1"
                           << "0.1";
    // The display drops the milliseconds, while the editor keeps them: "01:02:03.004" shows as
    // "01:02:03".
    QTest::newRow("time, milliseconds") << "time"
                                        << "null"
                                        << "01:02:03.004"
                                        << "01:02:03"
                                        << "01:02:03.004";
    QTest::newRow("timestamp, milliseconds") << "timestamp"
                                             << "null"
                                             << "2026-01-02 03:04:05.006"
                                             << "2026-01-02 03:04:05"
                                             << "2026-01-02 03:04:05.006";
    // Typing "false" gives the text "False" in both views.
    QTest::newRow("boolean") << "boolean"
                             << "true"
                             << "false"
                             << "False"
                             << "False";
    // Clearing the editor stores NULL rather than an empty or zero value.
    QTest::newRow("a value emptied is NULL") << "integer"
                                             << "5"
                                             << ""
                                             << ""
                                             << "";
}

// Replaces the name of row 0 through the real editor and moves to another row, then checks the
// row's state, both cell texts and whether the value became NULL.
void TestListModel::typedValueIsStored()
{
    QFETCH(QString, sqlType);
    QFETCH(QString, value);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(QString, edited);

    TestDatabase database(Engine::Embedded, typedRegistry(sqlType, value));
    ShownList list(database.address());
    DataSource& data = *list.source;
    const QModelIndex cell = list.model()->index(0, 1);
    DBGrid& grid = *list.grid;
    grid.setFocus();
    grid.setCurrentIndex(cell);
    QTest::keyClick(&grid, Qt::Key_F2);
    auto* editor = qobject_cast<QLineEdit*>(grid.indexWidget(cell));
    QVERIFY(editor != nullptr);
    // With everything selected, the typed text replaces the old value and Delete empties it.
    editor->selectAll();
    if (typed.isEmpty())
        QTest::keyClick(editor, Qt::Key_Delete);
    else
        testsupport::WindowFixture::type(editor, typed);
    QTest::keyClick(editor, Qt::Key_Return);
    // The editor's text reaches the model only after this event pass.
    QCoreApplication::processEvents();
    // Moving to the last row ends the row's edit, keeping it in memory as a modified row.
    data.last();

    QCOMPARE(data.rowState(0), RowState::Modified);
    QCOMPARE(list.model()->data(cell).toString(), shown);
    QCOMPARE(list.model()->data(cell, Qt::EditRole).toString(), edited);
    QCOMPARE(data.value(0, list.column("name")).isNull(), typed.isEmpty());
}

// Copies the window's stored component definition with AutoEdit turned off, then checks the grid
// allows no edits of any kind on a list with that setting.
void TestListModel::storedAutoEditOffKeepsCellsFromEditing()
{
    // The window's own definition with its data source's AutoEdit turned off.
    QFile stored(QStringLiteral(":/ui/MainUnit.components.json"));
    QVERIFY(stored.open(QIODevice::ReadOnly));
    QByteArray definition = stored.readAll();
    // Checked first so the replace below really changes something. Otherwise a reworded definition
    // would leave AutoEdit on and fail further down less clearly.
    QVERIFY(definition.contains("\"AutoEdit\": true"));
    definition.replace("\"AutoEdit\": true", "\"AutoEdit\": false");
    // The temporary directory and its file are removed when dir goes out of scope at the end of
    // the test.
    QTemporaryDir dir;
    QFile changed(dir.filePath(QStringLiteral("components.json")));
    QVERIFY(changed.open(QIODevice::WriteOnly));
    changed.write(definition);
    // Closed so the bytes are written out before loadFormComponents reads the file.
    changed.close();
    const FormComponents components = loadFormComponents(changed.fileName());
    QVERIFY(!components.autoEdit);
    // Loading the stored definition itself still gives AutoEdit on, so only the copy was changed.
    QVERIFY(loadFormComponents().autoEdit);

    TestDatabase database(Engine::Embedded);
    ShownList list(database.address());
    // Only the loaded flag is taken from the definition. The list itself is the usual test list.
    list.source->setAutoEdit(components.autoEdit);
    const QString before = list.model()->data(list.model()->index(0, 1)).toString();
    // Each column is checked, both the editable flag and a direct setData call.
    for (int column = 0; column < list.model()->columnCount(); ++column) {
        const QModelIndex cell = list.model()->index(0, column);
        QVERIFY(!(list.model()->flags(cell) & Qt::ItemIsEditable));
        QVERIFY(!list.model()->setData(cell, QStringLiteral("changed")));
    }
    // Typing into a cell starts no edit either.
    list.grid->setCurrentIndex(list.model()->index(0, 1));
    // Typing a character into the current cell, which in an editable grid would open an editor,
    // must open no line edit and leave the list in browse mode.
    QTest::keyClicks(list.grid.get(), QStringLiteral("x"));
    QCOMPARE(list.grid->findChild<QLineEdit*>(), nullptr);
    QCOMPARE(list.source->state(), DataSetState::Browse);
    QCOMPARE(list.model()->data(list.model()->index(0, 1)).toString(), before);
}

// Checks that an edit can be cancelled, that a kept edit stays in memory when the row is left, and
// that a pending change blocks refresh until it is dropped.
void TestListModel::editsStayInMemoryAndBlockRefresh()
{
    TestDatabase database(Engine::Embedded);
    ShownList shown(database.address());

    // Changing the name of row 1 puts the list into edit mode, and the row's header text becomes
    // "I".
    QVERIFY(shown.model()->setData(shown.model()->index(1, 1), QStringLiteral("変更後")));
    QCOMPARE(shown.source->state(), DataSetState::Edit);
    QCOMPARE(shown.model()->headerData(1, Qt::Vertical).toString(), QStringLiteral("I"));
    // Column 2 is a smallint, so text that is not a number is refused and returns false.
    QVERIFY(!shown.model()->setData(shown.model()->index(1, 2), QStringLiteral("abc"))); // smallint
    shown.source->cancel();
    // Cancelling restores the text the row had before the edit.
    QCOMPARE(shown.cell(1, 1), QStringLiteral("鈴木 花子"));
    QVERIFY(!shown.source->hasChanges());

    QVERIFY(shown.model()->setData(shown.model()->index(1, 2), QStringLiteral("5")));
    // Here the edit is on column 2, so the name cancelled above is not involved.
    shown.source->next(); // leaving the row keeps the edit in memory
    QCOMPARE(shown.source->rowState(1), RowState::Modified);
    QCOMPARE(shown.cell(1, 2), QStringLiteral("5"));
    QVERIFY(shown.source->hasChanges());

    // errorText runs the call and returns the error message it raised. The message is compared
    // exactly, including the data set's name as prefix.
    const QString refused = errorText([&] { shown.source->refresh(); });
    QCOMPARE(
        refused,
        QStringLiteral(
            "SimpleDataSet1: 最新のデータを取得する前に変更データを更新しなければなりません。"));
    QCOMPARE(shown.cell(1, 2), QStringLiteral("5")); // the grid keeps what it showed
    // The stored row still has its old value, since nothing was written.
    QCOMPARE(database.scalar(QStringLiteral(
                 "select user_log_in from USER_REGISTRY where user_name = 'suzuki'")),
             QStringLiteral("1"));

    // A pending edit that changed nothing is dropped by the refresh, not kept.
    shown.list->close();
    shown.list->open();
    // Writing the cell's own text back changes nothing, so the list does not even leave browse
    // mode.
    QVERIFY(shown.model()->setData(shown.model()->index(0, 1), shown.cell(0, 1)));
    QCOMPARE(shown.source->state(), DataSetState::Browse);
    // With nothing pending, refresh is allowed and raises no error.
    shown.source->refresh();
    QVERIFY(!shown.source->hasChanges());
}

// Checks the row count, current row, header mark and pending state as rows are inserted, appended,
// posted and deleted, all kept in memory until the list is closed.
void TestListModel::insertAndDeleteAreTrackedPerRow()
{
    TestDatabase database(Engine::Embedded);
    ShownList shown(database.address());

    // With row 2 current, insert places the new row at index 2, so the grid has 5 rows.
    shown.source->moveTo(2);
    shown.source->insert();
    QCOMPARE(shown.model()->rowCount(), 5);
    QCOMPARE(shown.source->currentRow(), 2);
    // A new row's header reads "*".
    QCOMPARE(shown.model()->headerData(2, Qt::Vertical).toString(), QStringLiteral("*"));
    shown.source->moveTo(0); // an untouched new row vanishes when left
    QCOMPARE(shown.model()->rowCount(), 4);
    QVERIFY(!shown.source->hasChanges());

    // append adds the row after the last one, so with 4 rows it is row 4.
    shown.source->append();
    QVERIFY(shown.model()->setData(shown.model()->index(4, 0), QStringLiteral("new_user")));
    shown.source->post();
    // Posting keeps the row marked as inserted. It is held in memory only, as the database count
    // at the end shows.
    QCOMPARE(shown.source->rowState(4), RowState::Inserted);
    QCOMPARE(shown.cell(4, 0), QStringLiteral("new_user"));

    shown.source->moveTo(4);
    shown.source->deleteCurrent(); // deleting the inserted row leaves no trace
    QVERIFY(!shown.source->hasChanges());
    // Deleting a stored row takes it out of the view at once. The next row moves up to index 0,
    // and the change stays pending.
    shown.source->moveTo(0);
    shown.source->deleteCurrent();
    QCOMPARE(shown.model()->rowCount(), 3);
    QCOMPARE(shown.cell(0, 0), QStringLiteral("suzuki"));
    QVERIFY(shown.source->hasChanges());

    shown.list->close(); // closing drops every change
    shown.list->open();
    // After reopening, the grid has all 4 rows again, and the database still has 4.
    QCOMPARE(shown.model()->rowCount(), 4);
    QVERIFY(!shown.source->hasChanges());
    QCOMPARE(database.scalar(QStringLiteral("select count(*) from USER_REGISTRY")),
             QStringLiteral("4"));
}

// The list is never opened and uses empty connection settings, so refresh must fail with the
// closed-data-set message.
void TestListModel::refreshOfAClosedListIsRefused()
{
    db::SimpleDataSet list(QStringLiteral("SimpleDataSet1"), db::ConnectionSettings{});
    DataSource source(QStringLiteral("DataSource1"), &list);
    QCOMPARE(
        errorText([&] { source.refresh(); }),
        QStringLiteral("SimpleDataSet1: データセットは閉じているため, この操作は実行できません"));
    // The connection was never made, so the refusal happened before any database work.
    QVERIFY(!list.connection().connected()); // refused before touching the database
}

// Changes the table behind the open list, then refreshes. The model must reset once, show the new
// row and the changed value, and keep the current row.
void TestListModel::refreshRereadsTheTable()
{
    TestDatabase database(Engine::Embedded);
    ShownList shown(database.address());
    // Row 3 is made current before the refresh so that keeping the position can be checked.
    shown.source->moveTo(3);
    database.execute(
        {QStringLiteral("update USER_REGISTRY set user_log_in = 0 where user_name = 'yamada'"),
         QStringLiteral("insert into USER_REGISTRY (user_name, name, user_log_in) values ('ito', "
                        "'伊藤 翼', 1)")});
    // Counts the model's reset signals only from here on, so the resets of the first open are not
    // included.
    QSignalSpy resets(shown.model(), &QAbstractItemModel::modelReset);
    shown.source->refresh();
    // One reset for the whole re-read, not one per changed row.
    QCOMPARE(resets.count(), 1);
    QCOMPARE(shown.model()->rowCount(), 5);
    // Row 3's column 2 now shows the value updated behind the list.
    QCOMPARE(shown.cell(3, 2), QStringLiteral("0"));
    QCOMPARE(shown.source->currentRow(), 3); // the position survives the re-read
}

// QTEST_MAIN supplies main() and the application object the shown grid and its widgets need.
QTEST_MAIN(TestListModel)
#include "tst_listmodel.moc"

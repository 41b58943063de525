// "②ユーザー一覧" in the real window: the list connection, the grid and the navigator,
// and a long list that fills the grid while it is read.
#include "TestDatabase.h"
#include "WindowFixture.h"
#include "db/SimpleDataSet.h"
#include "db/SqlConnection.h"
#include "ui/DBGrid.h"
#include "ui/DBNavigator.h"
#include "ui/DataSource.h"
#include "ui/ListModel.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using testsupport::Engine;
using testsupport::TestDatabase;
using testsupport::WindowFixture;

namespace {

// Builds one character per button, in the order first, prior, next, last, refresh: '1' when the
// button is enabled and '0' when it is not. For example, only next, last and refresh enabled gives
// "00111". Comparing the whole string at once shows in one failure which buttons differ.
QString navigatorFlags(const DBNavigator* navigator)
{
    QString flags;
    for (NavigatorButton button :
         {NavigatorButton::First, NavigatorButton::Prior, NavigatorButton::Next,
          NavigatorButton::Last, NavigatorButton::Refresh})
        flags += navigator->button(button)->isEnabled() ? u'1' : u'0';
    return flags;
}

} // namespace

// Each slot ending in _data fills a table, and QTest then runs the slot of the same name once for
// each row of that table, fetching the columns with QFETCH.
class TestUserList : public QObject
{
    Q_OBJECT

private slots:
    void listsTheProfilesDatabaseOverItsOwnConnection_data();
    void listsTheProfilesDatabaseOverItsOwnConnection();
    void emptyPathBoxTriesTheDefaultDatabase();
    void navigatorFollowsTheCurrentRow_data();
    void navigatorFollowsTheCurrentRow();
    void navigatorRefreshRereadsOrRefuses();
    void gridKeysEditOnlyTheMemory();
    void gridShowsTheFixedColumns();
    void tabLeavesTheListedGrid_data();
    void tabLeavesTheListedGrid();
    void longListFillsWhileItIsRead_data();
    void longListFillsWhileItIsRead();
};

// The same checks run against a server database and an embedded one.
void TestUserList::listsTheProfilesDatabaseOverItsOwnConnection_data()
{
    QTest::addColumn<bool>("server");
    QTest::newRow("server") << true;
    QTest::newRow("embedded") << false;
}

void TestUserList::listsTheProfilesDatabaseOverItsOwnConnection()
{
    QFETCH(bool, server);
    // When testsupport::requireServer() returns false, the server row ends here without checking
    // anything.
    if (server && !testsupport::requireServer())
        return;
    TestDatabase database(server ? Engine::Server : Engine::Embedded);
    WindowFixture window;
    window.open(database, WindowFixture::Upto::Connected);
    // Upto::Connected stops before the list is read, so all five navigator buttons are still
    // disabled.
    QCOMPARE(navigatorFlags(window.navigator()), QStringLiteral("00000"));
    window.list();

    QCOMPARE(window.boxes().errors(), QStringList{});
    // Each expected entry holds a row's user name, real name and log-in value, in the form
    // gridRows gives, and in the order the list returns them.
    QCOMPARE(window.gridRows(), (QStringList{"tanaka|田中 太郎|1", "suzuki|鈴木 花子|1",
                                             "sato|佐藤 健|0", "yamada|山田 美咲|1"}));
    QCOMPARE(window.grid()->currentIndex().row(), 0);
    // The data set's own connection carries the path from the path box and the two credential
    // entries. It is a different object from SQLConnection1, which the form uses for profiles.
    db::SqlConnection& listConnection = window.form().SimpleDataSet1->connection();
    QCOMPARE(
        listConnection.params().entries(),
        (QStringList{"Database=" + database.address(), "User_Name=SYSDBA", "Password=plumbtide"}));
    QVERIFY(listConnection.connected());
    QVERIFY(&listConnection != window.form().SQLConnection1);
    // Closing the profile connection leaves the list's attachment alone.
    window.form().SQLConnection1->close();
    window.list();
    QCOMPARE(window.grid()->model()->rowCount(), 4);
}

void TestUserList::emptyPathBoxTriesTheDefaultDatabase()
{
    TestDatabase database(Engine::Embedded);
    WindowFixture window;
    window.open(database, WindowFixture::Upto::Connected);
    window.edit("DatabaseNameEdit")->clear();
    // Clearing the recorded boxes first means only the boxes raised by this listing are counted.
    window.boxes().clear();
    window.list();
    QCOMPARE(window.boxes().errors().size(), 1);
    // With the path box empty, no Database entry is passed, and the one error must be a plain path
    // failure naming database.gdb.
    QVERIFY2(testsupport::isPlainPathFailure(window.boxes().errors().front(),
                                             QStringLiteral("database.gdb")),
             qPrintable(window.boxes().errors().front()));
    QCOMPARE(window.form().SimpleDataSet1->connection().params().entries(),
             (QStringList{"User_Name=SYSDBA", "Password=plumbtide"}));
    // After the failed open, the data set stays closed and the grid shows no rows.
    QVERIFY(!window.form().SimpleDataSet1->active());
    QCOMPARE(window.grid()->model()->rowCount(), 0);
}

void TestUserList::navigatorFollowsTheCurrentRow_data()
{
    // Each row gives the buttons to click in turn, the row expected to be current afterwards, and
    // the expected flags.
    QTest::addColumn<QList<NavigatorButton>>("clicks");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("flags"); // first, prior, next, last, refresh
    using B = NavigatorButton;
    QTest::newRow("opened") << QList<B>{} << 0 << "00111";
    QTest::newRow("next") << QList<B>{B::Next} << 1 << "11111";
    // After Last, row 3 of 4 is current, so next and last are disabled: "11001".
    QTest::newRow("last") << QList<B>{B::Last} << 3 << "11001";
    QTest::newRow("last, prior") << QList<B>{B::Last, B::Prior} << 2 << "11111";
    QTest::newRow("last, first") << QList<B>{B::Last, B::First} << 0 << "00111";
    // Refresh rereads the list but keeps row 2, where the two Next clicks left it.
    QTest::newRow("refresh keeps the row")
        << QList<B>{B::Next, B::Next, B::Refresh} << 2 << "11111";
}

void TestUserList::navigatorFollowsTheCurrentRow()
{
    QFETCH(QList<NavigatorButton>, clicks);
    QFETCH(int, row);
    QFETCH(QString, flags);
    TestDatabase database(Engine::Embedded);
    WindowFixture window;
    // Opening with no stage given also reads the list, which is why the "opened" row already
    // expects "00111".
    window.open(database);
    for (NavigatorButton button : clicks)
        QTest::mouseClick(window.navigator()->button(button), Qt::LeftButton);
    QCOMPARE(window.boxes().errors(), QStringList{});
    QCOMPARE(window.form().DataSource1->currentRow(), row);
    QCOMPARE(window.grid()->currentIndex().row(), row);
    QCOMPARE(navigatorFlags(window.navigator()), flags);
    // The vertical header of the current row carries the row marker.
    QCOMPARE(window.grid()->model()->headerData(row, Qt::Vertical).toString(), QStringLiteral("▶"));

    // Choosing a row in the grid moves the list, and the navigator with it.
    window.grid()->setCurrentIndex(window.grid()->model()->index(3, 1));
    QCOMPARE(window.form().DataSource1->currentRow(), 3);
    QCOMPARE(navigatorFlags(window.navigator()), QStringLiteral("11001"));
}

void TestUserList::navigatorRefreshRereadsOrRefuses()
{
    TestDatabase database(Engine::Embedded);
    WindowFixture window;
    window.open(database);
    QToolButton* refresh = window.navigator()->button(NavigatorButton::Refresh);

    // The update goes through the test database's own connection. Only a refresh that really
    // rereads the list can show row 0's log-in value change to "0".
    database.execute(QStringLiteral("update USER_REGISTRY set user_log_in = 0"));
    QTest::mouseClick(refresh, Qt::LeftButton);
    QCOMPARE(window.boxes().errors(), QStringList{});
    QCOMPARE(window.cell(0, 2), QStringLiteral("0"));

    // Typing into a cell, then refresh: the edit is kept, so the refresh refuses.
    DBGrid* grid = window.grid();
    // The window must be active and the grid must have focus for F2 to open an editor. Focus
    // leaving the grid is what proves an editor is open.
    window.activate();
    grid->setFocus();
    grid->setCurrentIndex(grid->model()->index(1, 1));
    QTest::keyClick(grid, Qt::Key_F2);
    QWidget* editor = QApplication::focusWidget();
    QVERIFY(editor && editor != grid);
    QTest::keyClicks(editor, QStringLiteral("abc"));
    QTest::mouseClick(refresh, Qt::LeftButton);
    // The refused refresh raises exactly this one error. The typed "abc" stays in row 1, and that
    // row is marked Modified.
    QCOMPARE(window.boxes().errors(),
             QStringList{QStringLiteral("SimpleDataSet1: 最新のデータを取得する前に変更データを更新"
                                        "しなければなりません。.")});
    QCOMPARE(window.cell(1, 1), QStringLiteral("abc"));
    QCOMPARE(window.form().DataSource1->rowState(1), RowState::Modified);
    // Row 1 is a middle row, so every button stays enabled.
    QCOMPARE(navigatorFlags(window.navigator()), QStringLiteral("11111"));
}

void TestUserList::gridKeysEditOnlyTheMemory()
{
    TestDatabase database(Engine::Embedded);
    WindowFixture window;
    window.open(database);
    DBGrid* grid = window.grid();
    DataSource* list = window.form().DataSource1;
    grid->setFocus();

    // Insert adds a fifth, empty row in Insert state, and Escape cancels it back to four rows in
    // Browse state.
    QTest::keyClick(grid, Qt::Key_Insert);
    QCOMPARE(grid->model()->rowCount(), 5);
    QCOMPARE(list->state(), DataSetState::Insert);
    QTest::keyClick(grid, Qt::Key_Escape);
    QCOMPARE(grid->model()->rowCount(), 4);
    QCOMPARE(list->state(), DataSetState::Browse);

    // Moving to the last row first means Down is pressed on row 3.
    QTest::mouseClick(window.navigator()->button(NavigatorButton::Last), Qt::LeftButton);
    QTest::keyClick(grid, Qt::Key_Down); // appends below the last row
    QCOMPARE(grid->model()->rowCount(), 5);
    QCOMPARE(grid->currentIndex().row(), 4);
    QTest::keyClick(grid, Qt::Key_Down); // an untouched new row is not followed by another
    QCOMPARE(grid->model()->rowCount(), 5);
    QTest::keyClick(grid, Qt::Key_Up); // and leaving it drops it
    QCOMPARE(grid->model()->rowCount(), 4);

    // Ctrl+Delete asks first; the watcher answers OK.
    grid->setCurrentIndex(grid->model()->index(0, 0));
    window.boxes().clear();
    QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier);
    QCOMPARE(window.boxes().boxes().size(), std::size_t(1));
    QCOMPARE(window.boxes().boxes().front().icon, QMessageBox::Question);
    // The row is removed only in memory: the grid drops to three rows, while the table still
    // counts four until the changes are applied.
    QCOMPARE(grid->model()->rowCount(), 3);
    QCOMPARE(window.cell(0, 0), QStringLiteral("suzuki"));
    QVERIFY(list->hasChanges());
    QCOMPARE(database.scalar(QStringLiteral("select count(*) from USER_REGISTRY")),
             QStringLiteral("4"));

    window.list(); // drops the grid's changes
    QCOMPARE(grid->model()->rowCount(), 4);
    QVERIFY(!list->hasChanges());
}

void TestUserList::gridShowsTheFixedColumns()
{
    TestDatabase database(Engine::Embedded);
    WindowFixture window;
    // The header and model are taken before any database is opened. The same pointers are read
    // again after open, so the grid must keep these objects across the reset.
    const QHeaderView* header = window.grid()->horizontalHeader();
    const QAbstractItemModel* model = window.grid()->model();
    QCOMPARE(model->columnCount(), 3);
    const QStringList titles{QStringLiteral("ユーザー名"), QStringLiteral("本名"),
                             QStringLiteral("ログ状態")};
    // The expected section widths, in pixels, for columns 0 to 2.
    const QList<int> widths{100, 120, 80};
    for (int column = 0; column < 3; ++column) {
        QCOMPARE(model->headerData(column, Qt::Horizontal).toString(), titles[column]);
        QCOMPARE(header->sectionSize(column), widths[column]);
    }
    QVERIFY(window.grid()->verticalHeader()->isVisible()); // the row indicator
    window.open(database);
    QCOMPARE(header->sectionSize(1), 120); // a reset keeps the widths
}

void TestUserList::tabLeavesTheListedGrid_data()
{
    QTest::addColumn<bool>("editorOpen");
    QTest::newRow("from a cell") << false;
    QTest::newRow("from an open editor") << true;
}

void TestUserList::tabLeavesTheListedGrid()
{
    QFETCH(bool, editorOpen);
    TestDatabase database(Engine::Embedded);
    WindowFixture window;
    window.open(database);
    window.activate();
    DBGrid* grid = window.grid();
    grid->setFocus();
    // Cell (1, 1) is the starting point for both rows. With an editor open, Tab goes to the editor
    // instead of the grid.
    grid->setCurrentIndex(grid->model()->index(1, 1));
    QWidget* from = grid;
    if (editorOpen) {
        QTest::keyClick(grid, Qt::Key_F2);
        from = QApplication::focusWidget();
        QVERIFY(from && from != grid);
    }
    // Returns an empty name when no widget has focus, so a lost focus fails the comparison in a
    // readable way.
    const auto focusName = [] {
        const QWidget* focus = QApplication::focusWidget();
        return focus ? focus->objectName() : QString();
    };

    // The next control in the window's tab order, as without rows.
    QTest::keyClick(from, Qt::Key_Tab);
    QCOMPARE(focusName(), QStringLiteral("EndButton"));
    for (int column : {1, 2}) // no editor left open, none opened on the next cell
        QCOMPARE(grid->indexWidget(grid->model()->index(1, column)), nullptr);
    QCOMPARE(grid->currentIndex(), grid->model()->index(1, 1));
    QCOMPARE(window.form().DataSource1->state(), DataSetState::Browse);
    QVERIFY(!window.form().DataSource1->hasChanges());

    // Shift+Tab comes back to the grid with the same current cell.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(focusName(), QStringLiteral("DBGrid1"));
    QCOMPARE(grid->currentIndex(), grid->model()->index(1, 1));
    // The arrow keys still walk the cells.
    QTest::keyClick(grid, Qt::Key_Right);
    QCOMPARE(grid->currentIndex(), grid->model()->index(1, 2));
    QCOMPARE(window.boxes().errors(), QStringList{});
}

void TestUserList::longListFillsWhileItIsRead_data()
{
    QTest::addColumn<bool>("refresh");  // the navigator's refresh of a listed list, else ②
    QTest::addColumn<bool>("pressEsc"); // once the first rows are in
    QTest::newRow("list") << false << false;
    QTest::newRow("refresh") << true << false;
    QTest::newRow("list, Esc") << false << true;
    QTest::newRow("refresh, Esc") << true << true;
}

void TestUserList::longListFillsWhileItIsRead()
{
    QFETCH(bool, refresh);
    QFETCH(bool, pressEsc);
    // The long list is only built on a server database. Without one, every row ends here.
    if (!testsupport::requireServer())
        return;
    // Enough rows that the reading takes many batches, each name long.
    constexpr int kUsers = 100000;
    // One execute block creates all kUsers rows on the server. Each name is padded with dots to 60
    // characters, so the reading takes many batches.
    TestDatabase database(
        Engine::Server,
        {QStringLiteral("create table USER_REGISTRY (user_name varchar(31), name varchar(60),"
                        " user_log_in smallint)"),
         QStringLiteral("execute block as declare i integer = 0; begin"
                        " while (i < %1) do begin"
                        " insert into USER_REGISTRY values (lpad(:i, 8, '0'),"
                        " rpad('Name ' || :i, 60, '.'), 1); i = i + 1; end end")
             .arg(kUsers)});
    WindowFixture window;
    window.open(database, WindowFixture::Upto::Connected);
    QAbstractItemModel* model = window.grid()->model();
    DataSource* list = window.form().DataSource1;
    constexpr int kCurrent = 5;
    // Refresh rows first read the whole list and move to row 5. They then rename row 0 in the
    // table: a refresh that completes shows "renamed", while a cancelled one keeps
    // firstNameBefore.
    if (refresh) {
        window.list();
        QCOMPARE(model->rowCount(), kUsers);
        list->moveTo(kCurrent);
        // Seen after the refresh only if it went through.
        database.execute(QStringLiteral("update USER_REGISTRY set name = 'renamed'"
                                        " where user_name = '00000000'"));
    }
    window.boxes().clear();
    // Only refresh rows use this value; in list rows the grid is still empty here.
    const QString firstNameBefore = window.cell(0, 1);

    // Watches the grid from the window's own event loop while the rows arrive.
    QList<int> counts;
    bool pressed = false;
    QTimer watch;
    // A count is recorded only when it differs from the last one recorded. For example, ticks
    // seeing 0, 0, 2000, 4000 record "0 2000 4000".
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const int rows = model->rowCount();
        if (counts.isEmpty() || counts.back() != rows)
            counts << rows;
        // Escape is pressed once, on the first tick that sees some rows but not all of them.
        if (pressEsc && !pressed && rows > 0 && rows < kUsers) {
            pressed = true;
            QTest::keyClick(window.grid(), Qt::Key_Escape);
        }
    });
    // The ticks fire during list() or the click only because the reading keeps the window's event
    // loop running. The timer is stopped straight after, so no tick comes later.
    watch.start(5);
    if (refresh)
        QTest::mouseClick(window.navigator()->button(NavigatorButton::Refresh), Qt::LeftButton);
    else
        window.list();
    watch.stop();
    QStringList seen;
    for (const int n : counts)
        seen << QString::number(n);
    qInfo("%s: row counts seen while reading: %s", QTest::currentDataTag(),
          qPrintable(seen.join(u' ')));

    // Rows were shown before the reading ended: some count between none and all.
    const bool grew =
        std::any_of(counts.begin(), counts.end(), [](int n) { return n > 0 && n < kUsers; });
    QVERIFY2(grew, "the grid showed no rows before the whole list was read");
    // Without Escape, no box appears, all rows are shown, and the current row is 5 after a refresh
    // or 0 after a fresh list.
    if (!pressEsc) {
        QCOMPARE(window.boxes().texts(), QStringList{});
        QCOMPARE(model->rowCount(), kUsers);
        QCOMPARE(list->currentRow(), qsizetype(refresh ? kCurrent : 0));
        QCOMPARE(window.grid()->currentIndex().row(), refresh ? kCurrent : 0);
        QCOMPARE(window.cell(0, 0), QStringLiteral("00000000"));
        if (refresh)
            QCOMPARE(window.cell(0, 1), QStringLiteral("renamed"));
        // With kUsers - 1 = 99999, this gives "00099999", the name of the last inserted row.
        QCOMPARE(window.cell(kUsers - 1, 0), QStringLiteral("000%1").arg(kUsers - 1));
        return;
    }
    QVERIFY(pressed);
    // Escape produces exactly one box, and its first error mentions that the reading was
    // cancelled.
    QCOMPARE(window.boxes().texts().size(), 1);
    QVERIFY2(window.boxes().errors().value(0).contains(QLatin1String("cancelled")),
             qPrintable(window.boxes().texts().join(u'|')));
    // Never half replaced: closed, or the rows of before the refresh.
    QCOMPARE(model->rowCount(), refresh ? kUsers : 0);
    QCOMPARE(list->active(), refresh);
    if (refresh) {
        QCOMPARE(window.cell(0, 1), firstNameBefore);
        QCOMPARE(list->currentRow(), qsizetype(kCurrent));
    }
    // The list connection works on: the next reading goes through.
    window.boxes().clear();
    // Reading again after the cancel returns all rows with row 0 current.
    window.list();
    QCOMPARE(window.boxes().texts(), QStringList{});
    QCOMPARE(model->rowCount(), kUsers);
    QCOMPARE(list->currentRow(), qsizetype(0));
}

// QTEST_MAIN generates main(), which creates the Qt application and runs each private slot,
// including once per data row.
QTEST_MAIN(TestUserList)
#include "tst_userlist.moc"

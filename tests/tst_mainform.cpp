// Tests for the logout window as the operator meets it: layout, captions, focus and buttons.
#include "ui/DBNavigator.h"
#include "ui/MainUnit.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

/// How much ink `image` holds in column `x`: the summed opacity of its pixels.
int inkInColumn(const QImage& image, int x)
{
    int ink = 0;
    // Each pixel adds its alpha, 0 to 255, so a fully opaque column 16 pixels high sums to 4080.
    for (int y = 0; y < image.height(); ++y)
        ink += qAlpha(image.pixel(x, y));
    return ink;
}

// Checks label, then button, then line edit. Any other widget, such as the grid or the navigator,
// gives an empty string, which is why their data rows expect QString().
QString captionOf(const QWidget* widget)
{
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        return label->text();
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
        return button->text();
    }
    if (const auto* edit = qobject_cast<const QLineEdit*>(widget)) {
        return edit->text();
    }
    return {};
}

// Only direct children are searched, so nested widgets such as the navigator's buttons are not
// found by name. Returns null when no direct child has that object name.
QWidget* control(const TMainForm& form, const QString& name)
{
    return form.findChild<QWidget*>(name, Qt::FindDirectChildrenOnly);
}

QString focusName()
{
    const QWidget* focused = QApplication::focusWidget();
    // "(none)" stands in when no widget has focus, so a failing comparison prints a name instead
    // of dereferencing null.
    return focused != nullptr ? focused->objectName() : u"(none)"_s;
}

} // namespace

// Each test builds its own TMainForm with a profile path under /tmp. The box watch runs for the
// whole test case, so a box shown by a handler is recorded and closed instead of blocking the
// test.
class TestMainForm : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void window();
    void controls_data();
    void controls();
    void navigatorButtons();
    void navigatorSymbols();
    void navigatorState_data();
    void navigatorState();
    void fontIsTheWindowsOwn();
    void captionsFit();
    void tabOrder_data();
    void tabOrder();
    void tabIntoUserNameSelectsAll();
    // Runs the application's event loop; kept last.
    void endButtonQuits();

private:
    // Any modal box that pops up is noted and closed, so a handler that runs when it should
    // not fails the test instead of blocking it.
    QTimer m_boxWatch;
    // Texts of the boxes closed since init() last emptied the list. Tests that expect no handler
    // to run require it to be empty.
    QStringList m_boxesShown;
    /// The application's font before any window was made.
    QFont m_applicationFont;
};

void TestMainForm::initTestCase()
{
    // Saved before any form exists, for fontIsTheWindowsOwn to compare against.
    m_applicationFont = QGuiApplication::font();
    m_boxWatch.setInterval(20);
    // Every 20 ms, an active modal QMessageBox has its text recorded and is closed with done(0).
    // Other modal widgets are left alone.
    connect(&m_boxWatch, &QTimer::timeout, this, [this] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            m_boxesShown.append(box->text());
            box->done(0);
        }
    });
    m_boxWatch.start();
}

void TestMainForm::init()
{
    // Cleared before each test so boxes from one test do not fail the next.
    m_boxesShown.clear();
}

void TestMainForm::window()
{
    TMainForm form(u"/tmp/Connection.ini"_s);
    QCOMPARE(form.windowTitle(), u"ログアウト処理"_s);
    // The size is checked both before and after show(), so showing must not change it. The window
    // centre may differ from the centre of the screen's available area by at most one pixel,
    // counted as x plus y.
    QCOMPARE(form.size(), QSize(472, 244));
    QVERIFY(form.isWindow());

    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.size(), QSize(472, 244));
    const QPoint offCentre = form.geometry().center() - form.screen()->availableGeometry().center();
    QVERIFY2(offCentre.manhattanLength() <= 1,
             qPrintable(u"%1,%2"_s.arg(offCentre.x()).arg(offCentre.y())));
    QVERIFY(m_boxesShown.isEmpty());
}

void TestMainForm::controls_data()
{
    QTest::addColumn<QString>("className");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("accessibleName");
    QTest::addColumn<bool>("enabled");

    // Each row tag is an object name, which controls() uses to find the widget. Captioned controls
    // have their caption as accessible name and the others their object name; only the list and
    // logout buttons start disabled.
    QTest::newRow("Label1") << u"QLabel"_s << QRect(16, 8, 80, 13) << u"DataBaseの表示"_s
                            << u"DataBaseの表示"_s << true;
    QTest::newRow("DBGrid1") << u"DBGrid"_s << QRect(80, 85, 353, 128) << QString() << u"DBGrid1"_s
                             << true;
    QTest::newRow("DBNavigator1") << u"DBNavigator"_s << QRect(80, 219, 225, 25) << QString()
                                  << u"DBNavigator1"_s << true;
    QTest::newRow("EndButton") << u"QPushButton"_s << QRect(149, 0, 100, 25) << u"終了"_s
                               << u"終了"_s << true;
    QTest::newRow("ConnectionButton")
        << u"QPushButton"_s << QRect(247, 0, 100, 25) << u"①接続"_s << u"①接続"_s << true;
    QTest::newRow("DatabaseNameEdit")
        << u"QLineEdit"_s << QRect(8, 31, 321, 21) << QString() << u"DatabaseNameEdit"_s << true;
    QTest::newRow("ShowDataButton") << u"QPushButton"_s << QRect(80, 58, 105, 25)
                                    << u"②ユーザー一覧"_s << u"②ユーザー一覧"_s << false;
    QTest::newRow("EditUserName") << u"QLineEdit"_s << QRect(191, 60, 138, 21)
                                  << u"③ユーザー名を入力します"_s << u"EditUserName"_s << true;
    QTest::newRow("ResetButton") << u"QPushButton"_s << QRect(335, 58, 98, 25)
                                 << u"④ログアウト処理"_s << u"④ログアウト処理"_s << false;
}

void TestMainForm::controls()
{
    QFETCH(QString, className);
    QFETCH(QRect, geometry);
    QFETCH(QString, caption);
    QFETCH(QString, accessibleName);
    QFETCH(bool, enabled);

    TMainForm form(u"/tmp/Connection.ini"_s);
    // currentDataTag() is the row name, so each tag must name a direct child of the form.
    const QWidget* widget = control(form, QString::fromUtf8(QTest::currentDataTag()));
    QVERIFY(widget != nullptr);
    QCOMPARE(QString::fromLatin1(widget->metaObject()->className()), className);
    if (className == u"QLabel"_s) {
        // A label grows to its text where the system's font needs more than designed.
        QCOMPARE(widget->pos(), geometry.topLeft());
        QCOMPARE(widget->height(), geometry.height());
        // For this label the width may be from 80 up to 88 pixels.
        QVERIFY(widget->width() >= geometry.width());
        QVERIFY(widget->width() <= geometry.width() + 8);
    } else {
        QCOMPARE(widget->geometry(), geometry);
    }
    QCOMPARE(captionOf(widget), caption);
    QCOMPARE(widget->accessibleName(), accessibleName);
    QCOMPARE(widget->isEnabled(), enabled);
    if (const auto* button = qobject_cast<const QPushButton*>(widget)) {
        QVERIFY(!button->autoDefault());
        QVERIFY(!button->isDefault());
    }
}

void TestMainForm::navigatorButtons()
{
    TMainForm form(u"/tmp/Connection.ini"_s);
    // The buttons are laid out as the operator sees them: shown.
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const auto* navigator = form.findChild<DBNavigator*>(u"DBNavigator1"_s);
    QVERIFY(navigator != nullptr);
    QCOMPARE(navigator->focusPolicy(), Qt::NoFocus);
    // Five tool buttons, each 45 pixels wide, none focusable and all disabled while no list is
    // open.
    QCOMPARE(navigator->findChildren<QToolButton*>().size(), 5);

    const QList<NavigatorButton> order{NavigatorButton::First, NavigatorButton::Prior,
                                       NavigatorButton::Next, NavigatorButton::Last,
                                       NavigatorButton::Refresh};
    const QStringList captions{u"最初の行"_s, u"前の行"_s, u"次の行"_s, u"最後の行"_s, u"再表示"_s};
    for (int i = 0; i < order.size(); ++i) {
        const QToolButton* button = navigator->button(order[i]);
        QVERIFY(button != nullptr);
        QCOMPARE(button->parentWidget(), navigator);
        // Button i starts at x = 45 * i, so Refresh (i = 4) covers 180 to 225, exactly the
        // navigator's 225 pixels from controls_data.
        QCOMPARE(button->geometry(), QRect(45 * i, 0, 45, 25));
        QCOMPARE(button->toolTip(), captions[i]);
        QCOMPARE(button->accessibleName(), captions[i]);
        QVERIFY(!button->icon().isNull());
        QCOMPARE(button->focusPolicy(), Qt::NoFocus);
        QVERIFY(!button->isEnabled());
    }
}

void TestMainForm::navigatorSymbols()
{
    // A navigator on its own is enough here: the icons are rendered straight to images at 16 and
    // 32 pixels.
    DBNavigator navigator;
    const auto symbol = [&navigator](NavigatorButton which, int side, QIcon::Mode mode) {
        return navigator.button(which)
            ->icon()
            .pixmap(side, side, mode)
            .toImage()
            .convertToFormat(QImage::Format_ARGB32);
    };
    const QList<NavigatorButton> order{NavigatorButton::First, NavigatorButton::Prior,
                                       NavigatorButton::Next, NavigatorButton::Last,
                                       NavigatorButton::Refresh};
    for (const int side : {16, 32}) {
        QList<QImage> seen;
        for (NavigatorButton which : order) {
            const QImage normal = symbol(which, side, QIcon::Normal);
            QCOMPARE(normal.size(), QSize(side, side));
            int ink = 0;
            for (int x = 0; x < side; ++x)
                ink += inkInColumn(normal, x);
            // Something is drawn, on a see-through ground, and not over the whole square.
            QVERIFY2(ink > 255 * side, qPrintable(u"%1 px, button %2"_s.arg(side).arg(int(which))));
            QVERIFY(ink < 255 * side * side / 2);
            // All five symbols must differ from one another at each size.
            QVERIFY(!seen.contains(normal));
            seen.append(normal);
            // A button that cannot be pressed shows it in another colour.
            QVERIFY(symbol(which, side, QIcon::Disabled) != normal);
        }
        // "Next" points right: a right-pointing triangle is widest on its left.
        const QImage& next = seen[2];
        int widest = 0;
        // widest moves only to a strictly inkier column, so ties keep the leftmost one. At 16
        // pixels it must land before column 8.
        for (int x = 1; x < side; ++x) {
            if (inkInColumn(next, x) > inkInColumn(next, widest))
                widest = x;
        }
        QVERIFY2(widest < side / 2, qPrintable(QString::number(widest)));
    }
}

void TestMainForm::navigatorState_data()
{
    QTest::addColumn<bool>("open");
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<bool>>("expected"); // first, prior, next, last, refresh

    // Expected is first, prior, next, last, refresh. A closed list disables all five, even with
    // rows left over. An open list always enables refresh, and a single row enables no movement.
    QTest::newRow("closed") << false << 0 << 0 << QList{false, false, false, false, false};
    QTest::newRow("closed with rows left over")
        << false << 1 << 3 << QList{false, false, false, false, false};
    QTest::newRow("open and empty") << true << 0 << 0 << QList{false, false, false, false, true};
    QTest::newRow("single row") << true << 0 << 1 << QList{false, false, false, false, true};
    QTest::newRow("on first row") << true << 0 << 3 << QList{false, false, true, true, true};
    QTest::newRow("in the middle") << true << 1 << 3 << QList{true, true, true, true, true};
    QTest::newRow("on last row") << true << 2 << 3 << QList{true, true, false, false, true};
    // A current index below 0 is treated as the first row, and one past the end as the last row.
    QTest::newRow("no current row counts as first")
        << true << -1 << 3 << QList{false, false, true, true, true};
    QTest::newRow("current past the end counts as last")
        << true << 7 << 3 << QList{true, true, false, false, true};
}

void TestMainForm::navigatorState()
{
    QFETCH(bool, open);
    QFETCH(int, current);
    QFETCH(int, count);
    QFETCH(QList<bool>, expected);

    // The leading :: picks the free function; without it the name would mean this slot.
    const std::array<bool, 5> state = ::navigatorState(open, current, count);
    QCOMPARE(QList<bool>(state.begin(), state.end()), expected);
}

void TestMainForm::fontIsTheWindowsOwn()
{
    TMainForm form(u"/tmp/Connection.ini"_s);
    // The window's font is its own: boxes and windows made later, here or after any
    // window made by the tests before, keep the application's.
    QCOMPARE(QGuiApplication::font(), m_applicationFont);
    QCOMPARE(QFont(), m_applicationFont);
    const QFont font = form.font();
    QCOMPARE(font.families().constFirst(), u"Tahoma"_s);
    // The resolved family is checked only where Tahoma is installed; elsewhere the request alone
    // is checked.
    if (QFontDatabase::families().contains(u"Tahoma"_s, Qt::CaseInsensitive))
        QCOMPARE(QFontInfo(font).family(), u"Tahoma"_s);
    QCOMPARE(font.pixelSize(), 11);
    QVERIFY(!font.bold());
    QVERIFY(!font.italic());
    QVERIFY(!font.underline());

    // No child sets its own font; each inherits the form's, so every child equals it.
    for (const QWidget* child : form.findChildren<QWidget*>()) {
        QVERIFY2(!child->testAttribute(Qt::WA_SetFont), qPrintable(child->objectName()));
        QCOMPARE(child->font(), font);
    }
}

void TestMainForm::captionsFit()
{
    // Whatever families the system gives for Latin and Japanese, each caption is drawn
    // whole in the size the window gives its control: "DataBaseの表示" in its 80 pixels.
    // What counts is where the ink ends; the last glyph's advance may reach past it.
    TMainForm form(u"/tmp/Connection.ini"_s);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    for (const char* name :
         {"Label1", "EndButton", "ConnectionButton", "ShowDataButton", "ResetButton"}) {
        const QWidget* widget = control(form, QString::fromLatin1(name));
        QVERIFY(widget != nullptr);
        const QString caption = captionOf(widget);
        // A button's frame takes a few pixels on either side.
        const int room = widget->width() - (qobject_cast<const QLabel*>(widget) ? 0 : 6);
        // Ink runs from x = 0 to right(), so right() = 79 needs 80 pixels, which just fits the
        // label's designed 80.
        const int needed = widget->fontMetrics().tightBoundingRect(caption).right() + 1;
        QVERIFY2(needed <= room, qPrintable(u"%1: '%2' needs %3 px in the font %4, has %5"_s.arg(
                                     QString::fromLatin1(name), caption, QString::number(needed),
                                     QFontInfo(widget->font()).family(), QString::number(room))));
    }
}

void TestMainForm::tabOrder_data()
{
    QTest::addColumn<bool>("actionsEnabled");
    QTest::addColumn<QStringList>("walk");

    // walk is where focus lands after each Tab. Disabled buttons are skipped, and each walk ends
    // back on the grid, so the order wraps.
    QTest::newRow("as first shown")
        << false
        << QStringList{u"EndButton"_s, u"ConnectionButton"_s, u"DatabaseNameEdit"_s,
                       u"EditUserName"_s, u"DBGrid1"_s};
    QTest::newRow("list and reset enabled")
        << true << QStringList{u"EndButton"_s,      u"ConnectionButton"_s, u"DatabaseNameEdit"_s,
                               u"ShowDataButton"_s, u"EditUserName"_s,     u"ResetButton"_s,
                               u"DBGrid1"_s};
}

void TestMainForm::tabOrder()
{
    QFETCH(bool, actionsEnabled);
    QFETCH(QStringList, walk);

    TMainForm form(u"/tmp/Connection.ini"_s);
    control(form, u"ShowDataButton"_s)->setEnabled(actionsEnabled);
    control(form, u"ResetButton"_s)->setEnabled(actionsEnabled);
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));

    // The grid holds focus as soon as the window is active.
    QCOMPARE(focusName(), u"DBGrid1"_s);
    for (const QString& next : walk) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(focusName(), next);
    }
    QVERIFY2(m_boxesShown.isEmpty(), qPrintable(m_boxesShown.join(u'\n')));
}

void TestMainForm::tabIntoUserNameSelectsAll()
{
    TMainForm form(u"/tmp/Connection.ini"_s);
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));

    auto* userName = form.findChild<QLineEdit*>(u"EditUserName"_s);
    QVERIFY(userName != nullptr);
    // At most ten Tabs, which is more than either walk in tabOrder_data needs to reach the name
    // box.
    for (int i = 0; i < 10 && QApplication::focusWidget() != userName; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    QCOMPARE(QApplication::focusWidget(), userName);
    // 50 ms spans more than one 20 ms tick of the box watch, so a box from a handler would be
    // recorded.
    QTest::qWait(50); // let a handler that should not run show itself
    QCOMPARE(userName->text(), u"③ユーザー名を入力します"_s);
    QCOMPARE(userName->selectedText(), userName->text());
    // Entering by keyboard is not a click: the click handler must not have run.
    QVERIFY2(m_boxesShown.isEmpty(), qPrintable(m_boxesShown.join(u'\n')));
}

void TestMainForm::endButtonQuits()
{
    // A five-second single-shot watchdog ends the loop with 1 and marks a timeout. The click is
    // queued with singleShot(0), so it runs inside exec(). Passing needs exit code 0, no timeout
    // and no box shown.
    TMainForm form(u"/tmp/Connection.ini"_s);
    auto* endButton = form.findChild<QPushButton*>(u"EndButton"_s);
    QVERIFY(endButton != nullptr);

    bool timedOut = false;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    connect(&watchdog, &QTimer::timeout, this, [&timedOut] {
        timedOut = true;
        QCoreApplication::exit(1);
    });
    watchdog.start(5000);
    QTimer::singleShot(0, endButton, [endButton] { endButton->click(); });
    const int exitCode = QCoreApplication::exec();

    QVERIFY(!timedOut);
    QCOMPARE(exitCode, 0);
    QVERIFY(m_boxesShown.isEmpty());
}

QTEST_MAIN(TestMainForm)
#include "tst_mainform.moc"

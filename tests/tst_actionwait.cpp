// ActionWait's own contract, with a call that blocks on a condition variable in place of
// a database: what ends a wait, what is dropped during one, what acts afterwards.
#include "db/Error.h"
#include "ui/ActionWait.h"
#include "ui/HandlerBoundary.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMetaEnum>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

using namespace std::chrono_literals;

namespace {

/// Stands in for a database call: blocks until finished, or until a cancel it obeys
/// arrives, and then fails as fbclient does.
struct FakeCall
{
    // Guards finished, stopped, started and returned; the obeys flags are set before run starts.
    std::mutex lock;
    std::condition_variable changed;
    bool finished = false;                 // guarded by lock
    std::optional<db::CancelMode> stopped; // guarded by lock
    bool obeysRaise = true;
    bool obeysAbort = true;
    bool started = false;  // guarded by lock
    bool returned = false; // guarded by lock

    void run()
    {
        std::unique_lock guard(lock);
        started = true;
        // The wait ends on finish() or on an obeyed cancel; a cancel that is not obeyed wakes the
        // thread, and the predicate puts it back to sleep.
        changed.wait(guard, [&] { return finished || stopped; });
        returned = true;
        // An obeyed cancel makes run throw as a cancelled database call does; finish() lets it
        // return normally.
        if (stopped)
            throw db::Error(QStringLiteral("operation was cancelled"));
    }
    /// Reaches the call only while it is in progress, as fbclient's cancel does; false
    /// when there was none.
    bool cancel(db::CancelMode mode)
    {
        const std::lock_guard guard(lock);
        // Before run has started or after it has returned there is nothing to reach;
        // escBetweenTwoCallsCancelsTheNext depends on this false.
        if (!started || returned)
            return false;
        // A mode the call ignores still reports true: the cancel reached a running call, which
        // simply did not stop.
        if ((mode == db::CancelMode::Raise && obeysRaise) ||
            (mode == db::CancelMode::Abort && obeysAbort))
            stopped = mode;
        changed.notify_all();
        return true;
    }
    void finish()
    {
        const std::lock_guard guard(lock);
        finished = true;
        changed.notify_all();
    }
    bool hasReturned()
    {
        const std::lock_guard guard(lock);
        return returned;
    }
};

/// Records every event it receives, by type.
class Recorder : public QWidget
{
public:
    using QWidget::QWidget;
    QList<QEvent::Type> seen;

    /// Sends `event`, after the drag's entry that Qt needs before a move or a drop.
    void receive(QEvent* event)
    {
        // Qt passes on a drag move or a drop only after an accepted drag entry, so one goes first;
        // dragEnterEvent accepts it.
        if (event->type() == QEvent::DragMove || event->type() == QEvent::Drop) {
            QMimeData mime;
            QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton,
                                  Qt::NoModifier);
            QCoreApplication::sendEvent(this, &enter);
        }
        QCoreApplication::sendEvent(this, event);
    }

protected:
    bool event(QEvent* event) override
    {
        // Noted before the base class handles it, so even an event the widget ignores shows up in
        // seen.
        seen.append(event->type());
        return QWidget::event(event);
    }
    void dragEnterEvent(QDragEnterEvent* event) override { event->acceptProposedAction(); }
};

/// A window with what a wait holds back: a button whose action counts, a text box and a
/// widget that records what reaches it.
struct Window
{
    QWidget window;
    QPushButton* button = new QPushButton(QStringLiteral("press"), &window);
    QLineEdit* box = new QLineEdit(QStringLiteral("sato"), &window);
    Recorder* recorder = new Recorder(&window);
    // The button's action goes through connectPress so that the wait can hold it back; actions
    // counts the presses that got through.
    ActionWait wait{&window};
    int actions = 0;

    Window()
    {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(button);
        layout->addWidget(box);
        recorder->setMinimumSize(40, 40);
        recorder->setAcceptDrops(true);
        recorder->setAttribute(Qt::WA_AcceptTouchEvents);
        layout->addWidget(recorder);
        wait.connectPress(button, [this] { ++actions; });
        window.show();
        // QVERIFY here leaves only the constructor, but a failure is still recorded for the test.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }

    /// Runs `call` through the wait, with `during` run once the wait has begun.
    void run(const std::shared_ptr<FakeCall>& call, const std::function<void()>& during = {})
    {
        // A zero-time timer fires from the event loop that wait.run keeps running, so `during`
        // runs while the call blocks.
        if (during)
            QTimer::singleShot(0, &window, during);
        wait.run([call] { call->run(); },
                 [call](db::CancelMode mode) { return call->cancel(mode); });
    }

    void pressThroughAccessibility() const
    {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
        // Presses through the accessibility bridge instead of a mouse click.
        accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    }
};

std::shared_ptr<FakeCall> fakeCall()
{
    return std::make_shared<FakeCall>();
}

} // namespace

class TestActionWait : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void returnsWhatTheCallThrows();
    void escCancelsTheCall_data();
    void escCancelsTheCall();
    void escBetweenTwoCallsCancelsTheNext();
    void escLeavesBehindACallThatIgnoresIt();
    void inputIsDropped_data();
    void inputIsDropped();
    void accessibilityPressActsOnlyWhenIdle_data();
    void accessibilityPressActsOnlyWhenIdle();
    void pressInsideABoxIsRefused();
    void accessibilityTextIsRefusedAndTheWindowLooksTheSame();
    void nestedRunIsRefused();
    void endingEndsTheWait_data();
    void endingEndsTheWait();
};

void TestActionWait::initTestCase()
{
    // Accessibility interfaces are only made while it is active; the press and text tests need
    // them.
    QAccessible::setActive(true);
}

void TestActionWait::returnsWhatTheCallThrows()
{
    Window w;
    // The call's exception comes out of run as the same type, and afterwards the wait runs the
    // next call and is no longer busy.
    QVERIFY_THROWS_EXCEPTION(db::Error, w.wait.run([] { throw db::Error(QStringLiteral("no")); },
                                                   [](db::CancelMode) { return false; }));
    bool ran = false;
    w.wait.run([&] { ran = true; }, [](db::CancelMode) { return false; });
    QVERIFY(ran);
    QVERIFY(!w.wait.busy());
}

void TestActionWait::escCancelsTheCall_data()
{
    QTest::addColumn<bool>("obeysRaise");
    QTest::addColumn<db::CancelMode>("endedBy");
    // When Raise is ignored the wait must go on to Abort, which the call obeys.
    QTest::newRow("the server ends the call") << true << db::CancelMode::Raise;
    QTest::newRow("a silent server: the connection is cut") << false << db::CancelMode::Abort;
}

void TestActionWait::escCancelsTheCall()
{
    QFETCH(bool, obeysRaise);
    QFETCH(db::CancelMode, endedBy);
    Window w;
    const auto call = fakeCall();
    call->obeysRaise = obeysRaise;
    QElapsedTimer clock;
    QVERIFY_THROWS_EXCEPTION(db::Error, w.run(call, [&] {
        clock.start();
        QTest::keyClick(w.box, Qt::Key_Escape);
    }));
    // Under a second either way, so going from Raise to Abort takes no long pause.
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(call->stopped, endedBy);
}

void TestActionWait::escBetweenTwoCallsCancelsTheNext()
{
    Window w;
    // Esc comes after one call of the step has returned and before the next begins,
    // with nothing in progress to cancel (the gap is no database call).
    const auto gap = fakeCall();
    const auto second = fakeCall();
    // Esc arrives while gap blocks, when second has not started and its cancel returns false; gap
    // finishes 150 ms later, and the Esc held back from before must then cancel second.
    QTimer::singleShot(0, &w.window, [&] {
        QTest::keyClick(w.box, Qt::Key_Escape);
        QTimer::singleShot(150, &w.window, [gap] { gap->finish(); });
    });
    QVERIFY_THROWS_EXCEPTION(db::Error,
                             w.wait.run(
                                 [gap, second] {
                                     gap->run();
                                     second->run();
                                 },
                                 [second](db::CancelMode mode) { return second->cancel(mode); }));
    // Raise, not Abort: the held-back request is delivered as the first mode.
    QCOMPARE(second->stopped, std::optional(db::CancelMode::Raise));
}

void TestActionWait::escLeavesBehindACallThatIgnoresIt()
{
    Window w;
    const auto call = fakeCall();
    call->obeysRaise = false;
    call->obeysAbort = false;
    QElapsedTimer clock;
    QTimer::singleShot(0, &w.window, [&] {
        clock.start();
        QTest::keyClick(w.box, Qt::Key_Escape);
    });
    bool leftBehind = false;
    // The third hook sets leftBehind, so the test can see that the wait gave up on the call.
    QVERIFY_THROWS_EXCEPTION(db::Error,
                             w.wait.run([call] { call->run(); },
                                        [call](db::CancelMode mode) { return call->cancel(mode); },
                                        [&] { return leftBehind = true; }));
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(leftBehind);
    // run has returned while the call still blocks elsewhere.
    QVERIFY(!call->hasReturned());
    QVERIFY(w.wait.callLeftRunning());
    // Let go: it touches nothing of the window's when it returns, so the connections may
    // be closed at the end.
    QVERIFY(!w.wait.callInConnectionLeftRunning());
    // The window acts again at once; the call, when it returns, is no longer running.
    w.button->click();
    QCOMPARE(w.actions, 1);
    call->finish();
    // Retried, since the wait learns of the late return only after it happens.
    QTRY_VERIFY(!w.wait.callLeftRunning());
}

void TestActionWait::inputIsDropped_data()
{
    QTest::addColumn<QEvent::Type>("type");
    // One of each kind; the wait recognises input as a class, not by a list.
    QList<QEvent::Type> types = {
        QEvent::KeyPress,      QEvent::MouseButtonPress, QEvent::MouseMove,
        QEvent::Wheel,         QEvent::TouchBegin,       QEvent::TouchCancel,
        QEvent::NativeGesture, QEvent::ContextMenu,      QEvent::DragMove,
        QEvent::Drop,          QEvent::Shortcut};
#if QT_CONFIG(tabletevent) // not in every build of Qt
    types.append(QEvent::TabletMove);
#endif
    for (const QEvent::Type type : types)
        QTest::newRow(QMetaEnum::fromType<QEvent::Type>().valueToKey(type)) << type;
}

void TestActionWait::inputIsDropped()
{
    QFETCH(QEvent::Type, type);
    Window w;
    const QPointF at(5, 5);
    QMimeData mime;
    std::unique_ptr<QEvent> event;
    switch (type) {
    case QEvent::KeyPress:
        event = std::make_unique<QKeyEvent>(type, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
        event = std::make_unique<QMouseEvent>(type, at, at, Qt::LeftButton, Qt::LeftButton,
                                              Qt::NoModifier);
        break;
    case QEvent::Wheel:
        event = std::make_unique<QWheelEvent>(at, at, QPoint(), QPoint(0, 120), Qt::NoButton,
                                              Qt::NoModifier, Qt::NoScrollPhase, false);
        break;
    case QEvent::TouchBegin:
    case QEvent::TouchCancel:
        event = std::make_unique<QTouchEvent>(type);
        break;
#if QT_CONFIG(tabletevent)
    case QEvent::TabletMove:
        event = std::make_unique<QTabletEvent>(type, QPointingDevice::primaryPointingDevice(), at,
                                               at, 0.5, 0.f, 0.f, 0.f, 0.f, 0.f, Qt::NoModifier,
                                               Qt::NoButton, Qt::NoButton);
        break;
#endif
    case QEvent::NativeGesture:
        event = std::make_unique<QNativeGestureEvent>(Qt::ZoomNativeGesture,
                                                      QPointingDevice::primaryPointingDevice(), 2,
                                                      at, at, at, 0.1, QPointF(), 0);
        break;
    case QEvent::ContextMenu:
        event = std::make_unique<QContextMenuEvent>(QContextMenuEvent::Mouse, at.toPoint());
        break;
    case QEvent::DragMove:
        event = std::make_unique<QDragMoveEvent>(at.toPoint(), Qt::CopyAction, &mime,
                                                 Qt::LeftButton, Qt::NoModifier);
        break;
    case QEvent::Drop:
        event =
            std::make_unique<QDropEvent>(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        break;
    // Covers QEvent::Shortcut, the only type left.
    default:
        event = std::make_unique<QShortcutEvent>(QKeySequence(Qt::Key_F5), 1);
        break;
    }
    // The same event reaches the widget when no wait runs: what follows is no accident.
    w.recorder->receive(event.get());
    QVERIFY(w.recorder->seen.contains(type));
    w.recorder->seen.clear();

    const auto call = fakeCall();
    // The event is sent while the call blocks; finish() then lets run return so the check can
    // follow.
    w.run(call, [&] {
        w.recorder->receive(event.get());
        call->finish();
    });
    QVERIFY2(!w.recorder->seen.contains(type), "the event reached the window during the wait");
}

void TestActionWait::accessibilityPressActsOnlyWhenIdle_data()
{
    QTest::addColumn<int>("pressAfter"); // ms into the wait; -1: no wait runs
    QTest::addColumn<int>("waitEndsAfter");
    QTest::addColumn<int>("expectedActions");
    QTest::newRow("idle: the press acts") << -1 << 0 << 1;
    QTest::newRow("during a long wait") << 0 << 300 << 0;
    // The press comes at 100 - before ms and the wait ends at 100 ms, e.g. before 90 presses at 10
    // ms; none may act, not even the one at 100 ms.
    for (const int before : {0, 20, 50, 90})
        QTest::newRow(qPrintable(QStringLiteral("%1 ms before the wait ends").arg(before)))
            << 100 - before << 100 << 0;
}

void TestActionWait::accessibilityPressActsOnlyWhenIdle()
{
    QFETCH(int, pressAfter);
    QFETCH(int, waitEndsAfter);
    QFETCH(int, expectedActions);
    Window w;
    if (pressAfter < 0) {
        w.pressThroughAccessibility();
    } else {
        const auto call = fakeCall();
        w.run(call, [&] {
            QTimer::singleShot(pressAfter, &w.window, [&] { w.pressThroughAccessibility(); });
            QTimer::singleShot(waitEndsAfter, &w.window, [call] { call->finish(); });
        });
    }
    // The bridge's press clicks a tenth of a second after it arrives.
    QTest::qWait(400);
    QCOMPARE(w.actions, expectedActions);
}

void TestActionWait::pressInsideABoxIsRefused()
{
    Window w;
    QWidget box;
    // An application-modal box; while it is up, neither the accessible press nor a direct click
    // may act, and the same click acts once the box is closed.
    box.setWindowModality(Qt::ApplicationModal);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    w.pressThroughAccessibility();
    w.button->click();
    QTest::qWait(300);
    QCOMPARE(w.actions, 0);
    box.close();
    w.button->click();
    QCOMPARE(w.actions, 1);
}

void TestActionWait::accessibilityTextIsRefusedAndTheWindowLooksTheSame()
{
    Window w;
    // The window's look before the wait, compared at the end.
    const QImage before = w.window.grab().toImage();
    const auto call = fakeCall();
    QImage during;
    w.run(call, [&] {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(w.box);
        // Both the Value setter and the editable text interface are tried; none may change "sato".
        accessible->setText(QAccessible::Value, QStringLiteral("bob"));
        if (QAccessibleEditableTextInterface* editable = accessible->editableTextInterface()) {
            editable->replaceText(0, 4, QStringLiteral("bob"));
            editable->insertText(0, QStringLiteral("x"));
            editable->deleteText(0, 2);
        }
        during = w.window.grab().toImage();
        call->finish();
    });
    QCOMPARE(w.box->text(), QStringLiteral("sato"));
    // Typed text is taken again afterwards.
    w.box->setText(QStringLiteral("bob"));
    QCOMPARE(w.box->text(), QStringLiteral("bob"));
    w.box->setText(QStringLiteral("sato"));
    // With the text put back, the window must look exactly as before the wait.
    QCOMPARE(w.window.grab().toImage(), before);
    // Shows that the lambda ran, so the checks above cover a wait that really took place.
    QVERIFY(!during.isNull());
}

void TestActionWait::nestedRunIsRefused()
{
    Window w;
    const auto call = fakeCall();
    bool refused = false;
    w.run(call, [&] {
        try {
            // A second run while one is in progress must throw std::logic_error.
            w.wait.run([] {}, [](db::CancelMode) { return false; });
        } catch (const std::logic_error&) {
            refused = true;
        }
        call->finish();
    });
    QVERIFY(refused);
}

void TestActionWait::endingEndsTheWait_data()
{
    QTest::addColumn<bool>("byCloseBox");
    QTest::addColumn<bool>("obeysCancel");
    QTest::newRow("close box") << true << true;
    QTest::newRow("close box, a call that ignores the cancel") << true << false;
    QTest::newRow("exit()") << false << true;
    QTest::newRow("exit(), a call that ignores the cancel") << false << false;
}

void TestActionWait::endingEndsTheWait()
{
    QFETCH(bool, byCloseBox);
    QFETCH(bool, obeysCancel);
    Window w;
    const auto call = fakeCall();
    call->obeysRaise = obeysCancel;
    call->obeysAbort = obeysCancel;
    bool ending = false;
    QElapsedTimer clock;
    // Inside the application's own loop, as in the program: exit() ends it too.
    QTimer::singleShot(0, &w.window, [&] {
        try {
            w.run(call, [&] {
                clock.start();
                if (byCloseBox)
                    w.window.close();
                else
                    QCoreApplication::exit(0);
            });
        } catch (const ProgramEnding&) {
            ending = true;
        }
    });
    // Finishes the call after five seconds, so a wait that never ends still lets exec return.
    QTimer failsafe;
    failsafe.callOnTimeout([call] { call->finish(); });
    failsafe.start(5000);
    QCOMPARE(QCoreApplication::exec(), 0);
    const qint64 took = clock.elapsed();
    QVERIFY(ending);
    QVERIFY2(took < 1000, qPrintable(QString::number(took)));
    // Only a call that ignored both cancels is left running, and then it counts as running in a
    // connection too.
    QCOMPARE(w.wait.callLeftRunning(), !obeysCancel);
    QCOMPARE(w.wait.callInConnectionLeftRunning(), !obeysCancel);
    QCOMPARE(call->hasReturned(), obeysCancel);
    // Even after close(), the window is still shown.
    QVERIFY(w.window.isVisible());
    // An ending program starts no further step.
    QVERIFY_THROWS_EXCEPTION(ProgramEnding,
                             w.wait.run([] {}, [](db::CancelMode) { return false; }));
    // Lets the call that ignored cancelling return.
    call->finish();
    QTRY_VERIFY(call->hasReturned());
}

QTEST_MAIN(TestActionWait)
#include "tst_actionwait.moc"

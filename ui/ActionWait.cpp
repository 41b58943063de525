// The window's waits on the database: the call runs on a thread of its own while the
// window's thread keeps painting, answering the desktop and listening for Esc.
#include "ui/ActionWait.h"

#include "db/Error.h"
#include "ui/EndingDeadline.h"
#include "ui/HandlerBoundary.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDropEvent>
#include <QEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScopeGuard>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

/// How long the server has to end a cancelled step before its connection is cut: a
/// server that answers ends it within milliseconds, one that is silent never hears it.
constexpr std::chrono::milliseconds kAbortAfter{600};
/// How long after Esc a call that is still running is left behind, where it may be.
constexpr std::chrono::milliseconds kLeaveBehindAfter{700};
/// How often the cancel is sent again meanwhile: an Esc that came between two calls of
/// a step found nothing to cancel, and must reach the call that follows.
constexpr std::chrono::milliseconds kCancelAgainEvery{100};
/// How long an ending program gives a call to return after each of its two cancels; the
/// rest of the two seconds the program may take belongs to closing the connections.
constexpr std::chrono::milliseconds kEndingCancelWait{250};

/// Whether `event` is something the operator does to the window: every input event
/// (keys, pointer, touch, tablet, gestures, context menu) and the ones Qt derives from
/// input without being one (shortcuts, input methods, drag and drop).
bool isOperatorInput(const QEvent* event)
{
    if (event->isInputEvent() || dynamic_cast<const QDropEvent*>(event) != nullptr)
        return true;
    switch (event->type()) {
    case QEvent::Shortcut:
    case QEvent::InputMethod:
    case QEvent::DragLeave:
    case QEvent::Gesture:
    case QEvent::GestureOverride:
        return true;
    default:
        return false;
    }
}

} // namespace

/// The worker thread and what it hands back, shared with the thread. The thread holds
/// its own copy of the call; it outlives the step only when the program is ending.
struct ActionWait::Worker
{
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;            // guarded by lock
    std::exception_ptr error;     // guarded by lock
    QEventLoop* wakeUp = nullptr; // guarded by lock
    std::thread thread;

    static std::shared_ptr<Worker> start(const std::function<void()>& call)
    {
        auto worker = std::make_shared<Worker>();
        worker->thread = std::thread([worker, call] {
            std::exception_ptr error;
            try {
                call();
            } catch (...) {
                // Handed to the window's thread, which rethrows it.
                error = std::current_exception();
            }
            const std::lock_guard guard(worker->lock);
            worker->done = true;
            worker->error = error;
            if (worker->wakeUp)
                QMetaObject::invokeMethod(worker->wakeUp, &QEventLoop::quit, Qt::QueuedConnection);
            worker->finished.notify_all();
        });
        return worker;
    }

    bool waitFor(std::chrono::milliseconds time)
    {
        std::unique_lock guard(lock);
        return finished.wait_for(guard, time, [&] { return done; });
    }

    void setWakeUp(QEventLoop* loop)
    {
        const std::lock_guard guard(lock);
        wakeUp = loop;
        if (loop && done)
            QMetaObject::invokeMethod(loop, &QEventLoop::quit, Qt::QueuedConnection);
    }
};

ActionWait::ActionWait(QWidget* window) : QObject(window), m_window(window)
{
    m_cancelAgain.setInterval(kCancelAgainEvery);
    connect(&m_cancelAgain, &QTimer::timeout, this, [this] {
        if (!m_cancel)
            return;
        const qint64 sinceCancel = m_sinceCancel.elapsed();
        if (sinceCancel < kAbortAfter.count()) {
            if (!m_cancelTaken)
                m_cancelTaken = m_cancel(db::CancelMode::Raise);
        } else if (!m_aborted) {
            m_aborted = true;
            m_cancel(db::CancelMode::Abort);
        } else if (sinceCancel >= kLeaveBehindAfter.count()) {
            m_cancelAgain.stop();
            if (m_leaveBehind && m_leaveBehind() && m_loop) {
                m_leftBehind = true;
                m_loop->quit();
            }
        }
    });
}

ActionWait::~ActionWait() = default;

void ActionWait::run(const std::function<void()>& call, const Cancel& cancel,
                     const LeaveBehind& leaveBehind)
{
    if (busy())
        throw std::logic_error("a database wait started inside another");
    if (m_ending)
        throw ProgramEnding();
    const std::shared_ptr<Worker> worker = Worker::start(call);
    m_worker = worker;
    ++m_changes;
    m_leaveBehind = leaveBehind;
    m_leftBehind = false;
    const auto ended = qScopeGuard([this] {
        ++m_changes;
        m_worker.reset();
        m_leaveBehind = {};
    });
    waitFor(*worker, cancel);
    finish(worker, cancel);
}

void ActionWait::waitFor(Worker& worker, const Cancel& cancel)
{
    // Text that the accessibility bridge sets is no input event, and a read-only box
    // takes it all the same: a change is undone as it comes.
    std::vector<QMetaObject::Connection> heldBoxes;
    for (QLineEdit* box : m_window->findChildren<QLineEdit*>()) {
        heldBoxes.push_back(connect(box, &QLineEdit::textChanged, this,
                                    [box, text = box->text()] { box->setText(text); }));
    }
    QEventLoop loop;
    m_loop = &loop;
    m_cancel = cancel;
    m_cancelled = false;
    m_aborted = false;
    QCoreApplication::instance()->installEventFilter(this);
    const auto restore = qScopeGuard([&] {
        QCoreApplication::instance()->removeEventFilter(this);
        m_cancelAgain.stop();
        m_loop = nullptr;
        m_cancel = {};
        worker.setWakeUp(nullptr);
        for (const QMetaObject::Connection& box : heldBoxes)
            disconnect(box);
    });
    worker.setWakeUp(&loop);
    // Returns when the worker is done, or at once when the program is to end (also when
    // it was asked to before the loop began).
    loop.exec();
}

void ActionWait::finish(const std::shared_ptr<Worker>& shared, const Cancel& cancel)
{
    Worker& worker = *shared;
    if (!worker.waitFor(std::chrono::milliseconds(0)) && !m_leftBehind) {
        // Otherwise only an ending program leaves the loop before the worker is done.
        m_ending = true;
        startEndingDeadline();
        cancel(db::CancelMode::Raise);
        if (!worker.waitFor(kEndingCancelWait)) {
            cancel(db::CancelMode::Abort);
            worker.waitFor(kEndingCancelWait);
        }
    }
    if (worker.waitFor(std::chrono::milliseconds(0))) {
        worker.thread.join();
    } else {
        // Still in a call that no cancel reaches (an attach to a silent host): it keeps
        // its share of Worker, and the program does not destroy the window before it
        // has returned.
        worker.thread.detach();
        m_leftRunning.push_back(shared);
        if (!m_leftBehind)
            m_leftInConnection.push_back(shared);
    }
    if (m_ending)
        throw ProgramEnding();
    if (m_leftBehind)
        throw db::Error(QStringLiteral("operation was cancelled"));
    const std::lock_guard guard(worker.lock);
    if (worker.error)
        std::rethrow_exception(worker.error);
}

void ActionWait::stopForEnding()
{
    m_ending = true;
    startEndingDeadline();
    if (!m_worker || m_worker->waitFor(std::chrono::milliseconds(0)))
        return;
    m_cancel(db::CancelMode::Raise);
    if (m_worker->waitFor(kEndingCancelWait))
        return;
    m_cancel(db::CancelMode::Abort);
    if (!m_worker->waitFor(kEndingCancelWait)) {
        m_leftRunning.push_back(m_worker);
        m_leftInConnection.push_back(m_worker);
    }
}

bool ActionWait::anyRunning(const std::vector<std::shared_ptr<Worker>>& workers)
{
    return std::any_of(workers.begin(), workers.end(), [](const std::shared_ptr<Worker>& worker) {
        return !worker->waitFor(std::chrono::milliseconds(0));
    });
}

bool ActionWait::callLeftRunning() const
{
    return anyRunning(m_leftRunning);
}

bool ActionWait::callInConnectionLeftRunning() const
{
    return anyRunning(m_leftInConnection);
}

void ActionWait::connectPress(QAbstractButton* button, std::function<void()> action)
{
    // The number of step changes when the press came, or nothing for a press refused.
    auto pressedAt = std::make_shared<std::optional<std::uint64_t>>();
    connect(button, &QAbstractButton::pressed, this, [this, pressedAt] {
        *pressedAt = mayStartAction() ? std::optional(m_changes) : std::nullopt;
    });
    connect(button, &QAbstractButton::clicked, this, [this, pressedAt, action] {
        const bool acts = mayStartAction() && *pressedAt == m_changes;
        pressedAt->reset();
        if (acts)
            runGuarded(action);
    });
}

bool ActionWait::mayStartAction() const
{
    // A handler started inside a box's loop would run on top of the handler that opened it.
    return !busy() && !m_ending && QApplication::activeModalWidget() == nullptr;
}

void ActionWait::cancelCall()
{
    if (m_cancelled)
        return;
    m_cancelled = true;
    m_cancelTaken = m_cancel(db::CancelMode::Raise);
    m_sinceCancel.start();
    m_cancelAgain.start();
}

void ActionWait::endProgram()
{
    m_ending = true;
    startEndingDeadline();
    // Ends every event loop, this wait's first; the step then stops its call.
    QCoreApplication::exit(0);
}

bool ActionWait::belongsToWindow(QObject* object) const
{
    for (; object; object = object->parent()) {
        if (object->isWidgetType())
            return static_cast<QWidget*>(object)->window() == m_window;
        if (object->isWindowType())
            return object == m_window->windowHandle();
    }
    return false;
}

bool ActionWait::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Close) {
        if (watched != m_window)
            return false;
        event->ignore();
        endProgram();
        return true;
    }
    if (!isOperatorInput(event) || !belongsToWindow(watched))
        return false;
    if (event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
        cancelCall();
    return true;
}

// The window's waits on the database: the call runs on a thread of its own while the
// window's thread keeps painting, answering the desktop and listening for Esc.
#include "ui/ActionWait.h"

#include "boxes/HandlerBoundary.h"
#include "db/VectorState.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QScopeGuard>
#include <QWidget>
#include <QWindow>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace {

/// How long the server has to end a cancelled call before its connection is cut: a
/// server that answers ends it within milliseconds, one that is silent never hears it.
constexpr std::chrono::milliseconds kAbortAfter{600};
/// How long an ending program waits for the cut call to return; the rest of the two
/// seconds it may take belongs to closing the connections.
constexpr std::chrono::milliseconds kEndingWait{1500};

} // namespace

/// The worker thread and what it hands back. Shared with the thread, which outlives the
/// wait only when an ending program leaves an unfinished call (an attach) behind.
struct ActionWait::Worker
{
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;            // guarded by lock
    std::exception_ptr error;     // guarded by lock
    QEventLoop* wakeUp = nullptr; // guarded by lock
    std::thread thread;

    bool waitFor(std::chrono::milliseconds time)
    {
        std::unique_lock guard(lock);
        return finished.wait_for(guard, time, [&] { return done; });
    }
};

ActionWait::ActionWait(QWidget* window, std::function<void()> endRequest)
    : QObject(window), m_window(window), m_endRequest(std::move(endRequest))
{
    m_escalate.setSingleShot(true);
    m_escalate.setInterval(kAbortAfter);
    connect(&m_escalate, &QTimer::timeout, this, [this] {
        if (m_cancel)
            m_cancel(db::CancelMode::Abort);
    });
    m_giveUp.setSingleShot(true);
    m_giveUp.setInterval(kEndingWait);
    connect(&m_giveUp, &QTimer::timeout, this, [this] {
        if (m_loop)
            m_loop->quit();
    });
}

ActionWait::~ActionWait() = default;

void ActionWait::run(const std::function<void()>& call, const Cancel& cancel)
{
    if (busy())
        throw std::logic_error("a database wait started inside another");
    auto worker = std::make_shared<Worker>();
    QEventLoop loop;
    worker->wakeUp = &loop;
    worker->thread = std::thread([worker, call] {
        // Started with this thread's registers, which the libraries the window runs may
        // have left in a state that slows fbclient down; see db/VectorState.h.
        db::clearUpperVectorState();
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

    m_loop = &loop;
    m_cancel = cancel;
    m_cancelled = false;
    m_ending = false;
    QCoreApplication::instance()->installEventFilter(this);
    const auto restore = qScopeGuard([this] {
        QCoreApplication::instance()->removeEventFilter(this);
        m_escalate.stop();
        m_giveUp.stop();
        m_loop = nullptr;
        m_cancel = {};
    });
    // Returns when the worker is done, or at once once the program is to end.
    loop.exec();
    {
        const std::lock_guard guard(worker->lock);
        worker->wakeUp = nullptr;
    }
    if (!worker->waitFor(std::chrono::milliseconds(0))) {
        m_ending = true;
        finishHard(*worker, cancel);
    }
    const bool finished = worker->waitFor(std::chrono::milliseconds(0));
    if (finished)
        worker->thread.join();
    else
        worker->thread.detach(); // still in a call no cancel reaches; the program ends

    if (m_ending) {
        // The close box asked for the end; a program asked to exit ends by itself. The
        // end request closes connections, which a call left running may still be using:
        // then the program only exits.
        if (!finished)
            QCoreApplication::exit(0);
        else if (m_endRequest && !QCoreApplication::closingDown())
            QMetaObject::invokeMethod(this, m_endRequest, Qt::QueuedConnection);
        throw ProgramEnding();
    }
    if (worker->error)
        std::rethrow_exception(worker->error);
}

void ActionWait::finishHard(Worker& worker, const Cancel& cancel)
{
    cancel(db::CancelMode::Raise);
    if (worker.waitFor(kAbortAfter / 2))
        return;
    cancel(db::CancelMode::Abort);
    worker.waitFor(kEndingWait - kAbortAfter / 2);
}

void ActionWait::cancelCall()
{
    if (m_cancelled)
        return;
    m_cancelled = true;
    m_cancel(db::CancelMode::Raise);
    m_escalate.start();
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
    switch (event->type()) {
    case QEvent::Close:
        if (watched != m_window)
            return false;
        // Ended once the call has: the step's error must not open a box meanwhile.
        m_ending = true;
        cancelCall();
        m_giveUp.start();
        event->ignore();
        return true;
    case QEvent::KeyPress:
        if (!belongsToWindow(watched))
            return false;
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
            cancelCall();
        return true;
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::DragEnter:
    case QEvent::Drop:
        return belongsToWindow(watched);
    default:
        return false;
    }
}

// The window's waits on the database: the call runs on a thread of its own while the
// window's thread keeps painting, answering the desktop and listening for Esc.
#pragma once

#include "db/Watchdog.h"

#include <QObject>
#include <QTimer>
#include <functional>

class QEventLoop;
class QWidget;

/// Runs the steps of the window's actions that wait on the database, one at a time.
///
/// While a step's call runs on a worker thread, the window's thread stays in a local
/// event loop: painting, exposure, resizing, the window manager's ping and the
/// accessibility bridge are served as usual. Input to the window (keys, clicks, wheel,
/// shortcuts) is dropped, not deferred, so nothing the operator does during an action
/// starts anything, then or afterwards. Two things are heard:
///
/// - Esc cancels the call (see db::CancelMode::Raise); a call that the server does not
///   end at once is cut (Abort) shortly after, so the action ends with fbclient's error.
/// - Closing the window cancels the call the same way and ends the program as the end
///   button does once the step has returned (the request given to the constructor).
///   A request to end the whole program (QCoreApplication::exit(), as on SIGTERM) ends
///   the wait at once: the call is cut and given at most a second and a half to return.
///
/// In either ending, run() throws ProgramEnding, so the rest of the action is skipped.
class ActionWait : public QObject
{
public:
    using Cancel = std::function<void(db::CancelMode)>;

    /// `window` is the window whose input is held back; `endRequest` runs, queued, once
    /// a wait ended because the window was closed.
    ActionWait(QWidget* window, std::function<void()> endRequest);
    ~ActionWait() override;

    /// Runs `call` on a worker thread and returns once it has returned, rethrowing
    /// whatever it threw. `cancel` stops the call from this thread. `call` must not touch
    /// anything the window shows.
    void run(const std::function<void()>& call, const Cancel& cancel);
    /// Whether a step is running: an action asked to start now must not.
    bool busy() const { return m_loop != nullptr; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Worker;

    bool belongsToWindow(QObject* object) const;
    void cancelCall();
    /// After the local loop has returned with the call still running: cut it and give it
    /// a bounded time to return.
    static void finishHard(Worker& worker, const Cancel& cancel);

    QWidget* m_window;
    std::function<void()> m_endRequest;
    QEventLoop* m_loop = nullptr; // the running step's loop, while there is one
    Cancel m_cancel;
    bool m_cancelled = false;
    bool m_ending = false;
    QTimer m_escalate; // from asking the server to cut the call, to cutting the connection
    QTimer m_giveUp;   // an ending that waits longer than this leaves the call behind
};

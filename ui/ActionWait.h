// The window's waits on the database: the call runs on a thread of its own while the
// window's thread keeps painting, answering the desktop and listening for Esc.
#pragma once

#include "db/Watchdog.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QAbstractButton;
class QEventLoop;
class QLineEdit;
class QWidget;

/// Runs the steps of the window's actions that wait on the database, one at a time, and
/// decides which presses of the window's buttons may start an action.
///
/// While a step's call runs on a worker thread, the window's thread stays in a local
/// event loop: painting, exposure, resizing, the window manager's ping and the
/// accessibility bridge are served as usual. Every input event to the window is dropped,
/// not deferred; a change to the text of the window's text boxes (which the accessibility
/// bridge makes without any input event) is undone. Two things are heard:
///
/// - Esc cancels the call (see db::CancelMode::Raise); one that came between two calls of
///   a step, with none to stop, is sent again every tenth of a second until it reaches
///   the next. A step that the server does not end within 0.6 s is cut (Abort), so it
///   ends with fbclient's error.
/// - Closing the window ends the program: the event loops are ended at once
///   (QCoreApplication::exit), as they are by a termination signal.
///
/// A step whose wait ended because the program is ending gives its call half a second
/// to return (cancelled, then cut), and throws ProgramEnding either way.
///
/// Ownership: the worker thread owns its copy of the call and of the state it hands
/// back (Worker, shared with the thread). What the call itself reaches (the window's
/// connections) belongs to the window. A call that has not returned when its step ends
/// is left running (callLeftRunning()); the program must then end without destroying
/// the window, which is what main() does.
class ActionWait : public QObject
{
public:
    /// Stops the call in progress; false when there was none to stop (between two calls).
    using Cancel = std::function<bool(db::CancelMode)>;

    /// `window` is the window whose input is held back during a wait.
    explicit ActionWait(QWidget* window);
    ~ActionWait() override;

    /// Lets the step end without its call, which will touch nothing of the caller's when
    /// it returns; false when the call cannot be left behind.
    using LeaveBehind = std::function<bool()>;

    /// Runs `call` on a worker thread and returns once it has returned, rethrowing
    /// whatever it threw. `cancel` stops the call from this thread. `call` must not touch
    /// anything the window shows. A run started during another is refused (logic_error);
    /// one started once the program is ending throws ProgramEnding. A call that Esc
    /// cannot end within 0.7 s (an attach to a silent host) is left behind when
    /// `leaveBehind` agrees, and the step throws db::Error "operation was cancelled".
    void run(const std::function<void()>& call, const Cancel& cancel,
             const LeaveBehind& leaveBehind = {});
    bool busy() const { return m_loop != nullptr; }

    /// Runs `action` (behind runGuarded) when `button` is clicked, but only when the
    /// press came while no step ran and no box was open, and no step has begun or ended
    /// since. The press is judged as it arrives: the accessibility bridge's press clicks
    /// a tenth of a second later, when a wait may have begun or ended.
    void connectPress(QAbstractButton* button, std::function<void()> action);

    /// For the program's end from outside the event loop (the session's end on
    /// Windows): stops the running step's call as an ending does. Returns at once when no
    /// step runs.
    void stopForEnding();
    /// Whether a call that was left behind still runs: it runs in the window's code, so
    /// the window must outlive it.
    bool callLeftRunning() const;
    /// Whether a call left running when the program ended still runs: unlike one let go
    /// by Esc, it is still inside one of the window's connections, which must not be
    /// closed under it.
    bool callInConnectionLeftRunning() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Worker;

    /// Holds the window's input and text boxes while `worker` runs; returns when it is
    /// done or the program is to end.
    void waitFor(Worker& worker, const Cancel& cancel);
    /// Joins the worker, or leaves it behind when the program is ending and it will not
    /// return; then throws what the step ends with, if anything.
    void finish(const std::shared_ptr<Worker>& worker, const Cancel& cancel);
    static bool anyRunning(const std::vector<std::shared_ptr<Worker>>& workers);
    bool belongsToWindow(QObject* object) const;
    bool mayStartAction() const;
    void cancelCall();
    void endProgram();

    QWidget* m_window;
    QEventLoop* m_loop = nullptr;     // the running step's loop, while there is one
    std::shared_ptr<Worker> m_worker; // the running step's worker
    Cancel m_cancel;
    bool m_cancelled = false;
    bool m_cancelTaken = false; // a call in progress has received the cancel
    bool m_aborted = false;     // the connection was cut after the cancel
    bool m_ending = false;
    LeaveBehind m_leaveBehind;
    bool m_leftBehind = false;                               // the running step's call, after Esc
    std::vector<std::shared_ptr<Worker>> m_leftRunning;      // let go by Esc, or at the end
    std::vector<std::shared_ptr<Worker>> m_leftInConnection; // at the end only
    /// Counts steps begun and ended, so that a press can tell whether one came between
    /// it and its click.
    std::uint64_t m_changes = 0;
    QTimer m_cancelAgain;        // until a call has taken the cancel, and then the cut
    QElapsedTimer m_sinceCancel; // from Esc, to cutting the connection
};

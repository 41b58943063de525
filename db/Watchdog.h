// Bounds how long a call may wait for a server that has stopped answering, and lets a
// waiting call be cancelled from another thread.
#pragma once

#include "db/FbApi.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace db {

/// How long calls on one attachment may go without an answer from the server.
struct WatchLimits
{
    /// Any call: the server has said nothing for this long.
    std::chrono::milliseconds silence{std::chrono::seconds(30)};
    /// A statement that may wait for a row held by someone else. nullopt: it may wait
    /// for ever, as long as the server still answers on a connection of its own.
    std::optional<std::chrono::milliseconds> lockWait = std::chrono::seconds(30);
};

/// How a call in progress is stopped.
enum class CancelMode
{
    /// The server ends the call with "operation was cancelled"; the attachment stays
    /// usable. A server that does not answer never hears it.
    Raise,
    /// The connection is cut at once; the call fails and the attachment is useless.
    Abort
};

/// Watches one attachment. One thread, shared by every watchdog, looks at each attachment
/// while a call on it is in progress (a Call is alive); once the server has been silent
/// longer than the limits allow, it asks the probe whether the server still answers other
/// connections, and only when it does not (or there is no probe) aborts the connection
/// (cancelOperation(fb_cancel_abort)): the blocked call fails at once, and the attachment
/// is useless afterwards (abandoned()).
///
/// Made with std::make_shared only: a call in progress lends the thread a share.
class Watchdog : public std::enable_shared_from_this<Watchdog>
{
public:
    /// Tells whether the server still answers other connections; run on the watching
    /// thread, and must itself be bounded.
    using Probe = std::function<bool()>;

    /// Holds its own reference to `attachment`, so that a late abort never reaches a
    /// released interface.
    Watchdog(Firebird::IAttachment* attachment, WatchLimits limits, Probe probe = {});
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    enum class Wait
    {
        Answer,     // the server answers as soon as it has done the work
        MayWaitLock // an update or delete that may wait for another's row lock
    };

    /// Marks one call in progress for its lifetime. Calls may nest.
    class Call
    {
    public:
        Call(Watchdog* watchdog, Wait wait);
        ~Call();
        Call(const Call&) = delete;
        Call& operator=(const Call&) = delete;

    private:
        Watchdog* m_watchdog;
        Wait m_wait;
    };

    Call call(Wait wait = Wait::Answer) { return Call(this, wait); }
    /// The server has just answered (a row, a blob segment): silence starts anew. Cheap
    /// enough to call for every row.
    void answered();
    /// Whether the connection was cut (by the watchdog or by cancel(Abort)).
    bool abandoned() const;

    /// Stops the call in progress on the attachment, from any thread. Returns false when
    /// fbclient refused (nothing in progress, attachment already gone). Either way the
    /// cancel stays requested until the next outermost call begins.
    bool cancel(CancelMode mode);
    /// Whether cancel() was asked for during the calls in progress: a long loop of
    /// calls (reading a list) stops between two of them, where the server has nothing
    /// to cancel.
    bool cancelRequested() const;

private:
    using Clock = std::chrono::steady_clock;
    struct Watcher; // what the watching thread shares with the calls

    static std::shared_ptr<Watcher> watcher();
    /// The watching thread's loop; never ends.
    static void watchAll(const std::shared_ptr<Watcher>& watcher);

    /// When the calls in progress have been silent too long; under the watcher's lock.
    Clock::time_point deadline() const;
    /// On the watching thread, once deadline() has passed: probes, then cuts.
    void probeOrCut();

    const WatchLimits m_limits;
    const Probe m_probe;
    const std::shared_ptr<Watcher> m_watcher; // kept alive for calls that end late
    fb::Ref<Firebird::IAttachment> m_attachment;
    std::atomic<Clock::rep> m_lastAnswer{0};
    std::atomic<bool> m_abandoned{false};
    std::atomic<bool> m_cancelRequested{false};
    /// Held while a cut is made, so that the call it fails always learns why from
    /// abandoned(); never held while waiting on the server.
    mutable std::mutex m_cutLock;
    int m_calls = 0;     // guarded by the watcher's lock
    int m_lockWaits = 0; // guarded by the watcher's lock
};

} // namespace db

// Bounds how long a call may wait for a server that has stopped answering, and lets a
// waiting call be cancelled from another thread.
#include "db/Watchdog.h"

#include <thread>

namespace db {

/// Everything the watchdog's thread touches; it holds its own share, so that a
/// watchdog destroyed during a long probe need not wait for it.
struct Watchdog::State
{
    State(Firebird::IAttachment* handle, WatchLimits watchLimits, Probe serverProbe)
        : limits(watchLimits), probe(std::move(serverProbe))
    {
        handle->addRef();
        attachment.reset(handle);
    }

    /// Nullopt while only the probe may decide, as for an endless lock wait.
    std::optional<std::chrono::milliseconds> currentLimit() const
    {
        if (lockWaits == 0)
            return limits.silence;
        if (!limits.lockWait)
            return std::nullopt;
        return std::max(limits.silence, *limits.lockWait);
    }

    Clock::time_point lastAnswerTime() const
    {
        return Clock::time_point(Clock::duration(lastAnswer.load(std::memory_order_relaxed)));
    }

    bool cancel(CancelMode mode)
    {
        cancelRequested = true;
        // The call that the cut makes fail asks abandoned() at once; it must not find the
        // cut half made and take the lost connection for one the server dropped.
        std::unique_lock cutting(cutLock, std::defer_lock);
        if (mode == CancelMode::Abort)
            cutting.lock();
        try {
            fb::guarded([&] {
                fb::Status status;
                attachment->cancelOperation(&status, mode == CancelMode::Abort ? fb_cancel_abort
                                                                               : fb_cancel_raise);
            });
        } catch (const Error&) {
            // Nothing in progress, or the attachment ended on its own meanwhile.
            return false;
        }
        if (mode == CancelMode::Abort)
            abandoned = true;
        return true;
    }

    const WatchLimits limits;
    const Probe probe;
    fb::Ref<Firebird::IAttachment> attachment;
    std::atomic<Clock::rep> lastAnswer{0};
    std::atomic<bool> abandoned{false};
    std::atomic<bool> cancelRequested{false};
    /// Held while a cut is made; never while waiting on the server.
    std::mutex cutLock;
    std::mutex lock;
    std::condition_variable wake;
    int calls = 0;         // guarded by lock
    int lockWaits = 0;     // guarded by lock
    bool stop = false;     // guarded by lock
    bool finished = false; // guarded by lock
};

namespace {
/// How long destroying a watchdog may keep its owner waiting for the thread.
constexpr std::chrono::seconds kStopWait{1};
} // namespace

Watchdog::Watchdog(Firebird::IAttachment* attachment, WatchLimits limits, Probe probe)
    : m_limits(limits), m_state(std::make_shared<State>(attachment, limits, std::move(probe)))
{
    std::thread thread([state = m_state] { run(state); });
    // Joined through State::finished, so that a probe in progress cannot hold up the
    // destructor for longer than kStopWait.
    thread.detach();
}

Watchdog::~Watchdog()
{
    std::unique_lock lock(m_state->lock);
    m_state->stop = true;
    m_state->wake.notify_all();
    // A thread still probing after this finishes with its own share of the state.
    m_state->wake.wait_for(lock, kStopWait, [&] { return m_state->finished; });
}

Watchdog::Call::Call(Watchdog* watchdog, Wait wait) : m_watchdog(watchdog), m_wait(wait)
{
    State& state = *m_watchdog->m_state;
    {
        const std::lock_guard lock(state.lock);
        if (state.calls == 0)
            state.cancelRequested = false;
        ++state.calls;
        if (wait == Wait::MayWaitLock)
            ++state.lockWaits;
        m_watchdog->answered();
    }
    state.wake.notify_all();
}

Watchdog::Call::~Call()
{
    State& state = *m_watchdog->m_state;
    {
        const std::lock_guard lock(state.lock);
        --state.calls;
        if (m_wait == Wait::MayWaitLock)
            --state.lockWaits;
    }
    state.wake.notify_all();
}

void Watchdog::answered()
{
    m_state->lastAnswer.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
}

bool Watchdog::abandoned() const
{
    const std::lock_guard cutting(m_state->cutLock);
    return m_state->abandoned.load();
}

bool Watchdog::cancel(CancelMode mode)
{
    return m_state->cancel(mode);
}

bool Watchdog::cancelRequested() const
{
    return m_state->cancelRequested.load();
}

void Watchdog::run(const std::shared_ptr<State>& shared)
{
    State& state = *shared;
    std::unique_lock lock(state.lock);
    while (!state.stop) {
        if (state.calls == 0 || state.abandoned) {
            state.wake.wait(lock,
                            [&] { return state.stop || (state.calls > 0 && !state.abandoned); });
            continue;
        }
        const std::optional<std::chrono::milliseconds> limit = state.currentLimit();
        const std::chrono::milliseconds interval = limit.value_or(state.limits.silence);
        const int calls = state.calls;
        const int lockWaits = state.lockWaits;
        const Clock::time_point deadline = state.lastAnswerTime() + interval;
        if (Clock::now() < deadline) {
            // Woken early by any call starting or ending, as that may change the limit.
            state.wake.wait_until(lock, deadline, [&] {
                return state.stop || state.calls != calls || state.lockWaits != lockWaits;
            });
            continue;
        }
        // Silence alone does not tell a dead server from a busy one (a long scan, a slow
        // trigger, a lock waited for without end): one that still lets a new connection
        // in and answers it is taken to be alive and working.
        lock.unlock();
        const bool alive = state.probe && state.probe();
        lock.lock();
        if (state.stop)
            break;
        if (alive) {
            state.lastAnswer.store(Clock::now().time_since_epoch().count(),
                                   std::memory_order_relaxed);
            continue;
        }
        // The call may have ended, or a new one begun, while the probe ran.
        if (state.calls == 0 || Clock::now() < state.lastAnswerTime() + interval)
            continue;
        lock.unlock();
        const bool cut = state.cancel(CancelMode::Abort);
        lock.lock();
        if (!cut) {
            // Nothing was cut (the call ended just now): silence starts anew.
            state.lastAnswer.store(Clock::now().time_since_epoch().count(),
                                   std::memory_order_relaxed);
        }
    }
    state.finished = true;
    state.wake.notify_all();
}

} // namespace db

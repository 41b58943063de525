// Bounds how long a call may wait for a server that has stopped answering, and lets a
// waiting call be cancelled from another thread.
#include "db/Watchdog.h"

#include <condition_variable>
#include <set>
#include <thread>

namespace db {

struct Watchdog::Watcher
{
    std::mutex lock;
    std::condition_variable wake;             // a call began or ended: deadlines changed
    std::set<std::shared_ptr<Watchdog>> busy; // with a call in progress; guarded by lock
};

std::shared_ptr<Watchdog::Watcher> Watchdog::watcher()
{
    // Started at the first attachment and never joined: at the program's end it may be
    // waiting on a probe of a server that does not answer. It holds its own share.
    static const std::shared_ptr<Watcher> shared = [] {
        auto made = std::make_shared<Watcher>();
        std::thread([made] { watchAll(made); }).detach();
        return made;
    }();
    return shared;
}

void Watchdog::watchAll(const std::shared_ptr<Watcher>& watcher)
{
    std::unique_lock lock(watcher->lock);
    for (;;) {
        const Clock::time_point now = Clock::now();
        std::shared_ptr<Watchdog> silent;
        std::optional<Clock::time_point> next;
        for (const auto& watchdog : watcher->busy) {
            if (watchdog->m_abandoned)
                continue;
            const Clock::time_point deadline = watchdog->deadline();
            if (deadline <= now) {
                silent = watchdog;
                break;
            }
            next = std::min(next.value_or(deadline), deadline);
        }
        if (silent) {
            // No lock while the server is asked: calls begin and end meanwhile. Other
            // deadlines wait for the probe, which the connect timeout bounds.
            lock.unlock();
            silent->probeOrCut();
            silent.reset(); // the last share may go here, and not under the lock
            lock.lock();
        } else if (next) {
            watcher->wake.wait_until(lock, *next);
        } else {
            watcher->wake.wait(lock);
        }
    }
}

Watchdog::Watchdog(Firebird::IAttachment* attachment, WatchLimits limits, Probe probe)
    : m_limits(limits), m_probe(std::move(probe)), m_watcher(watcher())
{
    attachment->addRef();
    m_attachment.reset(attachment);
}

Watchdog::Clock::time_point Watchdog::deadline() const
{
    // An endless lock wait is watched at the plain silence limit: the probe decides.
    const bool lockLimit = m_lockWaits > 0 && m_limits.lockWait;
    const auto limit =
        lockLimit ? std::max(m_limits.silence, *m_limits.lockWait) : m_limits.silence;
    return Clock::time_point(Clock::duration(m_lastAnswer.load(std::memory_order_relaxed))) + limit;
}

void Watchdog::probeOrCut()
{
    // Silence alone does not tell a dead server from a busy one (a long scan, a slow
    // trigger, a lock waited for without end): one that still lets a new connection
    // in and answers it is taken to be alive and working.
    if (m_probe && m_probe()) {
        answered();
        return;
    }
    {
        // The call may have ended, or the server answered, while the probe ran.
        const std::lock_guard lock(m_watcher->lock);
        if (m_calls == 0 || Clock::now() < deadline())
            return;
    }
    if (!cancel(CancelMode::Abort))
        answered(); // nothing was cut (the call ended just now): silence starts anew
}

Watchdog::Call::Call(Watchdog* watchdog, Wait wait) : m_watchdog(watchdog), m_wait(wait)
{
    Watcher& watcher = *m_watchdog->m_watcher;
    {
        const std::lock_guard lock(watcher.lock);
        if (m_watchdog->m_calls++ == 0) {
            m_watchdog->m_cancelRequested = false;
            watcher.busy.insert(m_watchdog->shared_from_this());
        }
        if (wait == Wait::MayWaitLock)
            ++m_watchdog->m_lockWaits;
        m_watchdog->answered();
    }
    watcher.wake.notify_all();
}

Watchdog::Call::~Call()
{
    Watcher& watcher = *m_watchdog->m_watcher;
    {
        const std::lock_guard lock(watcher.lock);
        if (--m_watchdog->m_calls == 0)
            watcher.busy.erase(m_watchdog->shared_from_this());
        if (m_wait == Wait::MayWaitLock)
            --m_watchdog->m_lockWaits;
    }
    watcher.wake.notify_all();
}

void Watchdog::answered()
{
    m_lastAnswer.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
}

bool Watchdog::abandoned() const
{
    const std::lock_guard cutting(m_cutLock);
    return m_abandoned.load();
}

bool Watchdog::cancel(CancelMode mode)
{
    m_cancelRequested = true;
    // The call that the cut makes fail asks abandoned() at once; it must not find the
    // cut half made and take the lost connection for one the server dropped.
    std::unique_lock cutting(m_cutLock, std::defer_lock);
    if (mode == CancelMode::Abort)
        cutting.lock();
    try {
        fb::guarded([&] {
            fb::Status status;
            m_attachment->cancelOperation(&status, mode == CancelMode::Abort ? fb_cancel_abort
                                                                             : fb_cancel_raise);
        });
    } catch (const Error&) {
        // Nothing in progress, or the attachment ended on its own meanwhile.
        return false;
    }
    if (mode == CancelMode::Abort)
        m_abandoned = true;
    return true;
}

bool Watchdog::cancelRequested() const
{
    return m_cancelRequested.load();
}

} // namespace db

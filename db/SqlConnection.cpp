// The connection component: stored settings, a parameter list and one attachment.
#include "db/SqlConnection.h"

#include "db/Attachment.h"
#include "db/ProfileReader.h"

#include <utility>

namespace db {

SqlConnection::SqlConnection(const QString& componentName, ConnectionSettings settings,
                             QObject* parent)
    : QObject(parent), m_settings(std::move(settings))
{
    setObjectName(componentName);
}

SqlConnection::~SqlConnection()
{
    // Statements may still be listening; they must let go of their handles before
    // the attachment goes.
    if (m_attachment)
        emit closing();
}

void SqlConnection::loadParamsFromIniFile(const QString& file)
{
    m_settings.params.clear();
    m_settings.params = ConnectionParams(readProfileSection(file, m_settings.connectionName));
}

void SqlConnection::setConnected(bool on)
{
    // Closing on purpose, even a connection already lost, lets the next opening take
    // the parameter list as it stands: a new connect reads the profile anew.
    if (!on)
        m_reattachWith.reset();
    if (on == connected())
        return;
    if (on) {
        if (m_settings.driverName.compare(QLatin1String("Firebird"), Qt::CaseInsensitive) != 0)
            throw Error(QStringLiteral("Unknown driver: %1").arg(m_settings.driverName));
        const ConnectionParams params = m_reattachWith ? *m_reattachWith : m_settings.params;
        AttachOptions options = AttachOptions::fromParams(params);
        if (m_timeoutsFrom) {
            const AttachOptions bounds = AttachOptions::fromParams(*m_timeoutsFrom);
            options.connectTimeoutSeconds = bounds.connectTimeoutSeconds;
            options.serverTimeoutSeconds = bounds.serverTimeoutSeconds;
        }
        // Shared with cancelCall() and abandonOpening(), which may leave this thread in the
        // attach: from then on it touches nothing of the connection.
        const auto opening = std::make_shared<Opening>();
        {
            const std::lock_guard lock(m_cancelLock);
            m_opening = opening;
        }
        std::optional<Attachment> made;
        try {
            made.emplace(Attachment::attach(
                options, watchLimits(options, TransactionOptions::fromParams(params)),
                [opening] { return opening->cancelled.load(); }));
        } catch (...) {
            if (opening->finish())
                endOpening();
            throw;
        }
        if (!opening->finish())
            return; // left behind: the new attachment is detached as `made` goes
        endOpening();
        exchangeAttachment(std::make_unique<Attachment>(std::move(*made)));
        m_openedWith = params;
        m_reattachWith.reset();
        return;
    }
    emit closing();
    const std::unique_ptr<Attachment> ending = exchangeAttachment(nullptr);
    try {
        ending->detach();
    } catch (const Error& e) {
        // An attachment the server has already dropped (or that the watchdog cut off)
        // is closed all the same.
        if (!fb::isLostAttachment(e.gdsCode()) && !ending->abandoned())
            throw;
    }
}

void SqlConnection::drop()
{
    emit closing();
    exchangeAttachment(nullptr);
    m_reattachWith = m_openedWith;
}

std::unique_ptr<Attachment> SqlConnection::exchangeAttachment(std::unique_ptr<Attachment> next)
{
    {
        const std::lock_guard lock(m_cancelLock);
        m_cancelTarget = next ? next->watchdog() : nullptr;
    }
    std::swap(m_attachment, next);
    return next;
}

bool SqlConnection::Opening::finish()
{
    const std::lock_guard guard(lock);
    finished = !abandoned;
    return finished;
}

void SqlConnection::endOpening()
{
    const std::lock_guard lock(m_cancelLock);
    m_opening.reset();
}

bool SqlConnection::cancelCall(CancelMode mode)
{
    std::shared_ptr<Watchdog> target;
    std::shared_ptr<Opening> opening;
    {
        const std::lock_guard lock(m_cancelLock);
        target = m_cancelTarget;
        opening = m_opening;
    }
    if (opening) {
        opening->cancelled = true;
        return true;
    }
    // Outside the lock: the thread making the call may need it to finish.
    return target ? target->cancel(mode) : false;
}

bool SqlConnection::abandonOpening()
{
    std::shared_ptr<Opening> opening;
    {
        const std::lock_guard lock(m_cancelLock);
        opening = std::exchange(m_opening, nullptr);
    }
    if (!opening)
        return false;
    const std::lock_guard guard(opening->lock);
    if (opening->finished)
        return false;
    opening->abandoned = true;
    return true;
}

Attachment& SqlConnection::attachment()
{
    // Cut off during an earlier action whose error was not passed on here.
    if (m_attachment && m_attachment->abandoned())
        drop();
    if (m_attachment) {
        // Without this, each connection would learn of a restart only by failing one
        // action, and a logout could commit and then fail on the list's old attachment.
        try {
            m_attachment->ping();
        } catch (const Error& e) {
            const bool silent = m_attachment->abandoned();
            noteFailure(e.gdsCode());
            if (m_attachment || silent)
                throw;
        }
    }
    open();
    return *m_attachment;
}

TransactionOptions SqlConnection::transactionOptions() const
{
    return TransactionOptions::fromParams(m_settings.params);
}

void SqlConnection::noteFailure(long gdsCode)
{
    if (m_attachment && (fb::isLostAttachment(gdsCode) || m_attachment->abandoned()))
        drop();
}

} // namespace db

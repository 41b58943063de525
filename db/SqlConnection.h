// The connection component: stored settings, a parameter list and one attachment.
#pragma once

#include "db/ConnectionParams.h"
#include "db/Watchdog.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

namespace db {

class Attachment;
struct TransactionOptions;

/// Settings that identify the driver and shape opening, as the window stores them.
struct ConnectionSettings
{
    QString connectionName;
    QString driverName = QStringLiteral("Firebird");
    ConnectionParams params;
};

/// A named database connection. It is closed or open; open means it holds one
/// attachment made from its parameter list at the moment of opening. Statements on
/// it listen to closing() and close themselves first, on the thread that closes.
///
/// One thread at a time may use a connection, not necessarily the one it lives on;
/// only cancelCall() may be called from another thread meanwhile.
class SqlConnection : public QObject
{
    Q_OBJECT
public:
    explicit SqlConnection(const QString& componentName, ConnectionSettings settings = {},
                           QObject* parent = nullptr);
    ~SqlConnection() override;

    void setConnectionName(const QString& name) { m_settings.connectionName = name; }
    const QString& driverName() const { return m_settings.driverName; }

    ConnectionParams& params() { return m_settings.params; }
    const ConnectionParams& params() const { return m_settings.params; }

    /// Replaces the whole parameter list by the entries of the section named by
    /// the connection's name in `file`. Throws db::Error when the file is missing or
    /// unreadable; the list is then left empty.
    void loadParamsFromIniFile(const QString& file);

    bool connected() const { return m_attachment != nullptr; }
    /// Opening an open connection and closing a closed one do nothing. Opening
    /// throws db::Error with fbclient's text when the attachment fails.
    void setConnected(bool on);
    void open() { setConnected(true); }
    void close() { setConnected(false); }

    /// The open attachment; opens the connection first when it is closed. An open
    /// attachment is pinged first: one found lost is dropped and made anew, so that the
    /// first action after a server restart works. One whose server did not answer the
    /// ping in time is dropped too, but the error is thrown: trying to attach to that
    /// server at once would only keep the window waiting longer.
    Attachment& attachment();
    TransactionOptions transactionOptions() const;

    /// Called by users of the attachment when fbclient reported `gdsCode`: a lost attachment
    /// (also one the watchdog cut) is dropped, and the next use attaches anew with the
    /// parameters it was made with, not the list as it is now: a connection never moves to
    /// another database by itself. Only close() lets the next opening take the list anew.
    void noteFailure(long gdsCode);

    /// Takes ConnectTimeout and ServerTimeout for the attachments from now on from
    /// `params`, in place of its own list (for a list that does not come from the profile).
    void setTimeoutsFrom(const ConnectionParams& params) { m_timeoutsFrom = params; }

    /// Stops the call that another thread is making on the attachment, if any (see
    /// Watchdog::cancel()). Safe from any thread. An attachment still being made stops
    /// while it waits for the server's host to take the connection; past that, it
    /// finishes within the connect timeout. False when an open attachment had no call
    /// in progress to stop.
    bool cancelCall(CancelMode mode);
    /// Lets go of an attach in progress on another thread that cancelCall() cannot stop
    /// (the host took the connection, the server does not answer): the connection stays
    /// closed, and the attach, once it returns, detaches what it made and touches nothing
    /// of this connection. False when no attach was in progress or it had just finished.
    /// Safe from any thread; the connection must outlive the attaching thread all the
    /// same (it runs inside setConnected()).
    bool abandonOpening();

signals:
    /// Emitted before the attachment ends, while it is still usable.
    void closing();

private:
    /// An attach in progress, shared by the attaching thread and those that cancel it.
    struct Opening
    {
        std::atomic<bool> cancelled{false}; // stops the attach while it reaches the host
        std::mutex lock;
        bool abandoned = false; // guarded by lock
        bool finished = false;  // guarded by lock
        /// Called by the attaching thread once the attach has returned: whether the
        /// result is still wanted.
        bool finish();
    };

    void drop();
    void endOpening();
    /// Replaces the attachment; what cancelCall() reaches follows it.
    std::unique_ptr<Attachment> exchangeAttachment(std::unique_ptr<Attachment> next);

    ConnectionSettings m_settings;
    std::optional<ConnectionParams> m_timeoutsFrom;
    /// The parameters the current (or lost) attachment was made with.
    ConnectionParams m_openedWith;
    /// Set while the attachment is lost: the next opening re-attaches with these.
    std::optional<ConnectionParams> m_reattachWith;
    std::unique_ptr<Attachment> m_attachment;
    std::mutex m_cancelLock;
    std::shared_ptr<Watchdog> m_cancelTarget; // guarded by m_cancelLock
    std::shared_ptr<Opening> m_opening;       // guarded by m_cancelLock, while an attach runs
};

} // namespace db

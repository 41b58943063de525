// One attachment to a Firebird database and the transactions run on it.
#include "db/Attachment.h"

#include "db/ServerReach.h"

#include <QtEndian>
#include <array>
#include <atomic>
#include <future>
#include <thread>
#include <utility>

namespace db {
namespace {

QString paramOr(const ConnectionParams& params, const char* name, const QString& fallback)
{
    const QString value = params.value(QString::fromLatin1(name));
    return value.isEmpty() ? fallback : value;
}

/// The first on-disk structure that only engines of version 4 and later open. Asking
/// the structure's version rather than the engine's text keeps it one number, and it
/// is the same answer: each engine opens only its own major structure.
constexpr int kFirstOdsWithNewTypes = 13;

/// The major on-disk structure version of the attached database: one info request,
/// answered by any server, remote or embedded. 0 when the answer holds no such item.
int odsMajorVersion(Firebird::IAttachment* attachment)
{
    fb::Status status;
    const unsigned char items[] = {isc_info_ods_version, isc_info_end};
    std::array<unsigned char, 16> answer{};
    attachment->getInfo(&status, sizeof items, items, unsigned(answer.size()), answer.data());
    // The item's tag, a two-byte length, then the value: four bytes, all little-endian.
    if (answer[0] != isc_info_ods_version || qFromLittleEndian<quint16>(answer.data() + 1) != 4)
        return 0;
    return qFromLittleEndian<qint32>(answer.data() + 3);
}

/// Engines of version 4 and later know column types that fbclient 3 cannot describe:
/// a statement reading one fails as a whole with "Data type unknown". These session
/// settings make the server send them as text, exact to the last digit, the time zone
/// included, which every client reads alike; so builds on fbclient 3 and on fbclient 4
/// show the same. Older engines know neither the types nor the statement.
constexpr const char* kNewTypesAsText[] = {
    "set bind of int128 to varchar", "set bind of decfloat to varchar",
    "set bind of time zone to varchar", // both TIME and TIMESTAMP WITH TIME ZONE
};

void bindNewTypesAsText(Firebird::IAttachment* attachment, unsigned dialect)
{
    fb::Status status;
    for (const char* statement : kNewTypesAsText) {
        // Session settings need no transaction.
        attachment->execute(&status, nullptr, 0, statement, dialect, nullptr, nullptr, nullptr,
                            nullptr);
    }
}

/// A whole number of seconds above zero, or the default: a bound cannot be switched off.
int secondsOr(const ConnectionParams& params, const char* name, int fallback)
{
    bool ok = false;
    const int seconds = params.value(QString::fromLatin1(name)).trimmed().toInt(&ok);
    return ok && seconds > 0 ? seconds : fallback;
}

/// Time the server needs past the lock timeout to notice it and answer: Firebird looks
/// at lock timeouts once a second, and a busy server is slower still.
constexpr std::chrono::seconds kLockTimeoutMargin{5};

/// Every call, lock waits too, bounded by the server timeout alone.
WatchLimits serverTimeoutOnly(const AttachOptions& options)
{
    const std::chrono::milliseconds silence = std::chrono::seconds(options.serverTimeoutSeconds);
    return {silence, silence};
}

} // namespace

/// Whether the server still lets a new attachment in and answers it, within the connect
/// timeout. Runs on the watching thread. The attempt runs on a thread of its own, left to
/// finish by itself when the time is up: fbclient's connect timeout ends only the first
/// exchange with the server, and nothing can stop an attach that waits for the answer
/// after it. Its attachment, once made, is watched like any other. While one attempt is
/// still going, the server has not answered it, and no second one is started.
bool Attachment::serverAnswers(const AttachOptions& options)
{
    static std::atomic<bool> probing{false};
    if (probing.exchange(true))
        return false;
    std::promise<bool> outcome;
    std::future<bool> answered = outcome.get_future();
    std::thread([options, outcome = std::move(outcome)]() mutable {
        bool answers = false;
        try {
            Attachment probe = attach(options, serverTimeoutOnly(options), {}, {});
            probe.ping();
            probe.detach();
            answers = true;
        } catch (const Error&) {
            // Refused or lost: the server does not answer.
        }
        probing = false;
        outcome.set_value(answers);
    }).detach();
    return answered.wait_for(std::chrono::seconds(options.connectTimeoutSeconds)) ==
               std::future_status::ready &&
           answered.get();
}

WatchLimits watchLimits(const AttachOptions& attach, const TransactionOptions& transactions)
{
    WatchLimits limits;
    limits.silence = std::chrono::seconds(attach.serverTimeoutSeconds);
    if (!transactions.waitOnLocks)
        limits.lockWait = limits.silence;
    else if (transactions.lockTimeoutSeconds)
        limits.lockWait =
            std::chrono::seconds(*transactions.lockTimeoutSeconds) + kLockTimeoutMargin;
    else
        limits.lockWait = std::nullopt;
    return limits;
}

AttachOptions AttachOptions::fromParams(const ConnectionParams& params)
{
    AttachOptions options;
    options.database = paramOr(params, "Database", options.database);
    options.user = paramOr(params, "User_Name", options.user);
    options.password = paramOr(params, "Password", options.password);
    // "RoleName" is the placeholder the driver ships with, not a role anyone grants.
    const QString role = params.value(QStringLiteral("Role"));
    if (role.compare(QLatin1String("RoleName"), Qt::CaseInsensitive) != 0)
        options.role = role;
    options.charset = paramOr(params, "ServerCharSet", options.charset);
    bool ok = false;
    const int dialect = params.value(QStringLiteral("SQLDialect")).toInt(&ok);
    if (ok && (dialect == 1 || dialect == 3))
        options.dialect = dialect;
    options.connectTimeoutSeconds =
        secondsOr(params, "ConnectTimeout", options.connectTimeoutSeconds);
    options.serverTimeoutSeconds = secondsOr(params, "ServerTimeout", options.serverTimeoutSeconds);
    return options;
}

TransactionOptions TransactionOptions::fromParams(const ConnectionParams& params)
{
    TransactionOptions options;
    const QString isolation = params.value(QStringLiteral("IsolationLevel"));
    if (isolation.compare(QLatin1String("RepeatableRead"), Qt::CaseInsensitive) == 0 ||
        isolation.compare(QLatin1String("Snapshot"), Qt::CaseInsensitive) == 0)
        options.isolation = Isolation::RepeatableRead;
    const QString wait = params.value(QStringLiteral("WaitOnLocks"));
    if (!wait.isEmpty())
        options.waitOnLocks = wait.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0;
    bool ok = false;
    const int timeout = params.value(QStringLiteral("LockTimeout")).toInt(&ok);
    if (ok)
        options.lockTimeoutSeconds = timeout > 0 ? std::optional<int>(timeout) : std::nullopt;
    return options;
}

Attachment::Attachment(fb::Ref<Firebird::IAttachment> handle, QString charset, int dialect,
                       std::shared_ptr<Watchdog> watchdog)
    : m_handle(std::move(handle)), m_watchdog(std::move(watchdog)), m_text(std::move(charset)),
      m_dialect(dialect)
{}

Attachment Attachment::attach(const AttachOptions& options)
{
    return attach(options, serverTimeoutOnly(options));
}

Attachment Attachment::attach(const AttachOptions& options, const WatchLimits& limits,
                              const Cancelled& cancelled)
{
    return attach(
        options, limits, [options] { return serverAnswers(options); }, cancelled);
}

Attachment Attachment::attach(const AttachOptions& options, const WatchLimits& limits,
                              Watchdog::Probe probe, const Cancelled& cancelled)
{
    // fbclient takes these as C strings and would quietly use what comes before a NUL:
    // another database, or a password other than the one written down.
    const std::pair<const char*, const QString*> texts[] = {{"Database", &options.database},
                                                            {"User_Name", &options.user},
                                                            {"Password", &options.password},
                                                            {"Role", &options.role},
                                                            {"ServerCharSet", &options.charset}};
    for (const auto& [name, text] : texts) {
        if (text->contains(QChar(u'\0')))
            throw Error(QStringLiteral("接続パラメータ '%1' に NUL 文字が含まれています")
                            .arg(QLatin1String(name)));
    }
    // A name that is no character set is refused before the server is asked.
    QString charset = firebirdCharsetName(options.charset);
    if (const auto server = tcpServerAddress(options.database))
        reachServer(*server, std::chrono::seconds(options.connectTimeoutSeconds), cancelled);
    return fb::guarded([&] {
        fb::Status status;
        fb::Owned<Firebird::IXpbBuilder> dpb(
            fb::util()->getXpbBuilder(&status, Firebird::IXpbBuilder::DPB, nullptr, 0));
        // Paths and names go as UTF-8 so that non-ASCII folders and users survive.
        dpb->insertTag(&status, isc_dpb_utf8_filename);
        dpb->insertString(&status, isc_dpb_user_name, options.user.toUtf8().constData());
        dpb->insertString(&status, isc_dpb_password, options.password.toUtf8().constData());
        dpb->insertString(&status, isc_dpb_lc_ctype, charset.toLatin1().constData());
        if (!options.role.isEmpty())
            dpb->insertString(&status, isc_dpb_sql_role_name, options.role.toUtf8().constData());
        dpb->insertInt(&status, isc_dpb_sql_dialect, options.dialect);
        // Without it a server that takes the connection but never answers keeps the
        // attach waiting for Firebird's own default (minutes).
        dpb->insertInt(&status, isc_dpb_connect_timeout, options.connectTimeoutSeconds);

        fb::Ref<Firebird::IProvider> provider(fb::master()->getDispatcher());
        fb::Ref<Firebird::IAttachment> handle(
            provider->attachDatabase(&status, options.database.toUtf8().constData(),
                                     dpb->getBufferLength(&status), dpb->getBuffer(&status)));
        // From here on a failure detaches again through the owning wrapper.
        auto watchdog = std::make_shared<Watchdog>(handle.get(), limits, std::move(probe));
        Attachment attachment(std::move(handle), std::move(charset), options.dialect,
                              std::move(watchdog));
        const auto watch = attachment.watch();
        if (odsMajorVersion(attachment.get()) >= kFirstOdsWithNewTypes)
            bindNewTypesAsText(attachment.get(), unsigned(options.dialect));
        return attachment;
    });
}

Attachment::~Attachment()
{
    // The watchdog holds a reference of its own and may outlive the handle.
    if (!m_handle)
        return;
    try {
        detach();
    } catch (const Error&) {
        // Nothing more can be done for an attachment that will not detach; its handle
        // has been let go by detach() already.
    }
}

void Attachment::detach()
{
    if (!m_handle)
        return;
    const auto watch = this->watch();
    fb::guarded([&] {
        fb::Status status;
        try {
            m_handle->detach(&status); // releases the interface on success
            (void)m_handle.release();
        } catch (...) {
            m_handle.reset();
            throw;
        }
    });
}

void Attachment::dropDatabase()
{
    const auto watch = this->watch();
    fb::guarded([&] {
        fb::Status status;
        m_handle->dropDatabase(&status); // releases the interface on success
        (void)m_handle.release();
    });
}

void Attachment::ping()
{
    const auto watch = this->watch();
    fb::guarded([&] {
        fb::Status status;
        m_handle->ping(&status);
    });
}

Transaction::Transaction(Attachment& attachment, const TransactionOptions& options)
    : m_watchdog(attachment.watchdog())
{
    const auto watch = attachment.watch();
    m_handle = fb::guarded([&] {
        fb::Status status;
        fb::Owned<Firebird::IXpbBuilder> tpb(
            fb::util()->getXpbBuilder(&status, Firebird::IXpbBuilder::TPB, nullptr, 0));
        tpb->insertTag(&status, isc_tpb_write);
        if (options.isolation == TransactionOptions::Isolation::ReadCommitted) {
            tpb->insertTag(&status, isc_tpb_read_committed);
            tpb->insertTag(&status, isc_tpb_rec_version);
        } else {
            tpb->insertTag(&status, isc_tpb_concurrency);
        }
        tpb->insertTag(&status, options.waitOnLocks ? isc_tpb_wait : isc_tpb_nowait);
        if (options.waitOnLocks && options.lockTimeoutSeconds)
            tpb->insertInt(&status, isc_tpb_lock_timeout, *options.lockTimeoutSeconds);
        return fb::Ref<Firebird::ITransaction>(attachment.get()->startTransaction(
            &status, tpb->getBufferLength(&status), tpb->getBuffer(&status)));
    });
}

Transaction::~Transaction()
{
    if (!m_handle)
        return;
    try {
        rollback();
    } catch (const Error&) {
        // The handle is gone either way; the server rolls back what it still holds.
    }
}

void Transaction::commit()
{
    const auto watch = this->watch();
    fb::guarded([&] {
        fb::Status status;
        m_handle->commit(&status); // releases the interface on success
        (void)m_handle.release();
    });
}

void Transaction::rollback()
{
    if (!m_handle)
        return;
    const auto watch = this->watch();
    fb::guarded([&] {
        fb::Status status;
        try {
            m_handle->rollback(&status);
            (void)m_handle.release();
        } catch (...) {
            m_handle.reset();
            throw;
        }
    });
}

} // namespace db

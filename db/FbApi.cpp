// The one door to fbclient's OO API: owning handles and error translation.
#include "db/FbApi.h"

#include "db/EngineSignals.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QtEndian>
#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>

namespace db::fb {
namespace {

std::atomic<bool> g_keepEngineOnSignals{false};
std::atomic<bool> g_clientLoaded{false};

/// fbclient asks before it shuts down; a signal is the program's business, not its own.
/// Any other reason (the process exiting, the library unloading) goes ahead.
int refuseShutdownForSignals(const int reason, const int /*mask*/, void* /*arg*/)
{
    return reason == fb_shutrsn_signal ? 1 : 0;
}

/// fbclient, loaded by the first call that needs it rather than with the program: a
/// missing or broken client library is told in the error box of the action that needed
/// it, and the window still starts. Never unloaded. Everything but these few functions
/// is reached through IMaster.
class ClientLibrary
{
public:
    ClientLibrary()
    {
#if defined(Q_OS_WIN)
        const WindowsClientSearch search = locateWindowsClient(
            QCoreApplication::applicationDirPath(), qEnvironmentVariable("PATH"));
        if (search.path.isEmpty())
            throw Error(missingWindowsClientText(search));
        const QString& path = search.path;
        m_library.setFileName(path);
#else
        m_library.setFileNameAndVersion(QStringLiteral("fbclient"), 2); // libfbclient.so.2
#endif
        if (!m_library.load())
            throw Error(QStringLiteral("Firebird クライアント ライブラリを読み込めません: %1")
                            .arg(m_library.errorString()));
        const auto getMasterInterface =
            resolve<decltype(&Firebird::fb_get_master_interface)>("fb_get_master_interface");
        sqlState = resolve<decltype(&::fb_sqlstate)>("fb_sqlstate");
        shutdownCallback = resolve<decltype(&::fb_shutdown_callback)>("fb_shutdown_callback");
        master = getMasterInterface();
        // Before the first attachment, which is when fbclient takes the signals over.
        if (g_keepEngineOnSignals.load())
            keepEngineOnSignals();
        g_clientLoaded.store(true);
    }

    void keepEngineOnSignals() const
    {
        ISC_STATUS_ARRAY status = {};
        if (shutdownCallback(status, refuseShutdownForSignals, fb_shut_confirmation, nullptr) !=
            0) {
            qWarning("fbclient refused the shutdown callback; a signal may leave the "
                     "database unusable until the program is restarted");
        }
    }

    decltype(&::fb_sqlstate) sqlState = nullptr;
    decltype(&::fb_shutdown_callback) shutdownCallback = nullptr;
    Firebird::IMaster* master = nullptr;

private:
    template <class Function> Function resolve(const char* name)
    {
        const QFunctionPointer function = m_library.resolve(name);
        if (!function)
            throw Error(QStringLiteral("Firebird クライアント ライブラリ %1 に %2 がありません")
                            .arg(m_library.fileName(), QLatin1String(name)));
        return reinterpret_cast<Function>(function);
    }

    QLibrary m_library;
};

/// The library, loaded by the first call; a failed load throws, and the next call tries
/// again.
const ClientLibrary& client()
{
    static const ClientLibrary library;
    return library;
}

/// The gds codes of a failure, in the order fbclient lists them.
std::vector<long> gdsCodes(Firebird::IStatus* status)
{
    std::vector<long> codes;
    for (const intptr_t* item = status->getErrors(); item && *item != isc_arg_end;) {
        if (item[0] == isc_arg_gds)
            codes.push_back(long(item[1]));
        // isc_arg_cstring carries a length and a pointer; every other kind one value.
        item += item[0] == isc_arg_cstring ? 3 : 2;
    }
    return codes;
}

/// Whether `path` is a 32-bit (x86) Windows program or DLL, read from its PE header.
bool isWindows32BitImage(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // The MS-DOS header names where the PE header starts; the machine follows "PE\0\0".
    const QByteArray dosHeader = file.read(0x40);
    if (dosHeader.size() < 0x40 || !dosHeader.startsWith("MZ"))
        return false;
    const auto peOffset = qFromLittleEndian<quint32>(dosHeader.constData() + 0x3C);
    if (!file.seek(peOffset))
        return false;
    const QByteArray peHeader = file.read(6);
    constexpr quint16 machineI386 = 0x014C;
    return peHeader.size() == 6 && peHeader.startsWith(QByteArrayView("PE\0\0", 4)) &&
           qFromLittleEndian<quint16>(peHeader.constData() + 4) == machineI386;
}

} // namespace

WindowsClientSearch locateWindowsClient(const QString& programFolder, const QString& searchPath)
{
    QStringList folders{programFolder};
    for (QString folder : searchPath.split(u';', Qt::SkipEmptyParts)) {
        // PATH may quote a folder, most often one with blanks in its name.
        folder = folder.trimmed();
        if (folder.size() >= 2 && folder.startsWith(u'"') && folder.endsWith(u'"'))
            folder = folder.mid(1, folder.size() - 2);
        if (!folder.isEmpty())
            folders.append(folder);
    }
    WindowsClientSearch search;
    for (const QString& folder : folders) {
        const QFileInfo candidate(QDir(folder), QStringLiteral("fbclient.dll"));
        if (!candidate.isFile())
            continue;
        const QString path = QDir::toNativeSeparators(candidate.absoluteFilePath());
        // A 64-bit program cannot load a 32-bit DLL: Windows would refuse it with a code,
        // not a reason. Another copy may still be further along the PATH.
        if (isWindows32BitImage(path)) {
            search.thirtyTwoBit.append(path);
            continue;
        }
        search.path = path;
        break;
    }
    return search;
}

QString missingWindowsClientText(const WindowsClientSearch& search)
{
    QString text = QStringLiteral("Firebird クライアント ライブラリ fbclient.dll (64 ビット版) "
                                  "が、プログラムのフォルダーにも "
                                  "PATH のフォルダーにも見つかりません。Firebird クライアント (64 "
                                  "ビット版) をインストールするか、"
                                  "fbclient.dll をプログラムと同じフォルダーに置いてください。");
    if (!search.thirtyTwoBit.isEmpty()) {
        text += QStringLiteral("見つかった次のファイルは 32 ビット版のため使えません: %1")
                    .arg(search.thirtyTwoBit.join(QStringLiteral(", ")));
    }
    return text;
}

Firebird::IMaster* master()
{
    return client().master;
}

Firebird::IUtil* util()
{
    return master()->getUtilInterface();
}

Status::Status() : m_status(master()->getStatus()), m_wrapper(m_status.get()) {}

Ref<Firebird::IMessageMetadata> varcharMessage(const std::vector<VarcharField>& fields)
{
    Status status;
    Ref<Firebird::IMetadataBuilder> builder(
        master()->getMetadataBuilder(&status, unsigned(fields.size())));
    for (unsigned i = 0; i < fields.size(); ++i) {
        builder->setType(&status, i, SQL_VARYING + 1); // nullable
        builder->setLength(&status, i, fields[i].length);
        builder->setCharSet(&status, i, fields[i].charset);
    }
    return Ref<Firebird::IMessageMetadata>(builder->getMetadata(&status));
}

Error toError(const Firebird::FbException& e)
{
    Firebird::IStatus* status = e.getStatus();
    std::array<char, 4096> text{};
    // A text that fills the buffer comes back without a terminating NUL, so it is read
    // by the length fbclient returns, never past the buffer's end.
    const unsigned written =
        util()->formatStatus(text.data(), static_cast<unsigned>(text.size()), status);
    const auto length =
        static_cast<qsizetype>(::strnlen(text.data(), std::min<std::size_t>(written, text.size())));

    const std::vector<long> codes = gdsCodes(status);
    // fbclient derives the SQLSTATE from the codes when the server sent none.
    std::array<char, 6> state{};
    client().sqlState(state.data(), status->getErrors());
    return Error(QString::fromUtf8(text.data(), length).trimmed(),
                 codes.empty() ? 0 : codes.front(), QString::fromLatin1(state.data()));
}

Error cancelledError()
{
    Owned<Firebird::IStatus> status(master()->getStatus());
    const intptr_t codes[] = {isc_arg_gds, isc_cancelled, isc_arg_end};
    status->setErrors(codes);
    return toError(Firebird::FbException(status.get()));
}

bool hasCode(const Firebird::FbException& e, long gdsCode)
{
    const std::vector<long> codes = gdsCodes(e.getStatus());
    return std::find(codes.begin(), codes.end(), gdsCode) != codes.end();
}

bool isLostAttachment(long gdsCode)
{
    switch (gdsCode) {
    case isc_network_error:
    case isc_net_read_err:
    case isc_net_write_err:
    case isc_lost_db_connection:
    case isc_conn_lost:
    case isc_shutdown:
    case isc_att_shutdown:
        return true;
    default:
        return false;
    }
}

} // namespace db::fb

namespace db {

void keepEngineOnSignals()
{
    if (!fb::g_keepEngineOnSignals.exchange(true) && fb::g_clientLoaded.load())
        fb::client().keepEngineOnSignals();
}

} // namespace db

// The one door to fbclient's OO API: owning handles for its interfaces and the
// translation of its errors into db::Error. Only this header includes Interface.h.
#pragma once

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#endif
#include <firebird/Interface.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

#include "db/Error.h"

#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace db::fb {

/// fbclient's master interface. The client library is loaded by the first call (from
/// any thread); db::Error when it cannot be loaded, and the next call tries again.
Firebird::IMaster* master();
Firebird::IUtil* util();

/// Where the program loads fbclient.dll from on Windows, and what it passed over.
struct WindowsClientSearch
{
    QString path;             ///< the copy to load; empty when there is none
    QStringList thirtyTwoBit; ///< 32-bit copies skipped on the way, in search order
};

/// Where the program loads fbclient.dll from on Windows: next to the program (the client
/// the package brings), else the first folder of `searchPath` (PATH, folders separated by
/// ';', maybe quoted) that holds it, such as a Firebird installation's. A 32-bit copy is
/// passed over (the 64-bit program cannot load it). Not the current folder nor Windows'
/// own folders, where Windows' loader would also look. Platform-neutral so that it can
/// be tested anywhere.
WindowsClientSearch locateWindowsClient(const QString& programFolder, const QString& searchPath);

/// The error box's text when no usable fbclient.dll was found, in the window's language:
/// names fbclient.dll, asks for the 64-bit client and lists the 32-bit copies found.
QString missingWindowsClientText(const WindowsClientSearch& search);

/// Reference-counted interfaces are given back with release().
struct Releaser
{
    template <class T> void operator()(T* p) const noexcept { p->release(); }
};
/// Plain objects (status, builders) are given back with dispose().
struct Disposer
{
    template <class T> void operator()(T* p) const noexcept { p->dispose(); }
};

template <class T> using Ref = std::unique_ptr<T, Releaser>;
template <class T> using Owned = std::unique_ptr<T, Disposer>;

/// A status vector plus the wrapper that throws Firebird::FbException on error.
/// Every call into fbclient goes through one of these, inside guarded().
class Status
{
public:
    Status();
    Firebird::ThrowStatusWrapper* operator&() { return &m_wrapper; }
    Firebird::ThrowStatusWrapper* get() { return &m_wrapper; }

private:
    Owned<Firebird::IStatus> m_status;
    Firebird::ThrowStatusWrapper m_wrapper;
};

/// A message of nullable VARCHAR fields, each of a length in bytes and a character set.
struct VarcharField
{
    unsigned length;
    unsigned charset;
};
Ref<Firebird::IMessageMetadata> varcharMessage(const std::vector<VarcharField>& fields);

/// The value of the VARCHAR field at `field` in a message: a 16-bit length, then the bytes.
inline QByteArrayView varyingAt(const unsigned char* field)
{
    std::uint16_t size;
    std::memcpy(&size, field, sizeof size);
    return QByteArrayView(reinterpret_cast<const char*>(field + sizeof size), size);
}
/// Writes `bytes` (at most 65,535, and no more than the field's length) as that field.
inline void putVarying(unsigned char* field, QByteArrayView bytes)
{
    const auto size = std::uint16_t(bytes.size());
    std::memcpy(field, &size, sizeof size);
    std::memcpy(field + sizeof size, bytes.data(), size);
}

/// fbclient's formatted text, first gds code and SQLSTATE of a failed call.
Error toError(const Firebird::FbException& e);

/// Runs `call` and turns fbclient's exception (which is not a std::exception) into
/// db::Error, so that nothing above this layer needs to know about it.
template <class Call> decltype(auto) guarded(Call&& call)
{
    try {
        return std::forward<Call>(call)();
    } catch (const Firebird::FbException& e) {
        throw toError(e);
    }
}

/// The error fbclient reports for a cancelled call ("operation was cancelled"), for a
/// call that this program stops on its side between two of fbclient's.
Error cancelledError();

/// Whether `gdsCode` is anywhere in the failure's codes, not only the first: the
/// server often names the general class first and the precise cause after it.
bool hasCode(const Firebird::FbException& e, long gdsCode);

/// Whether a code means that the attachment is gone (server down, connection lost,
/// database shut down), so that a later action may attach anew.
bool isLostAttachment(long gdsCode);

} // namespace db::fb

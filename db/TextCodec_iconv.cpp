// TextCodec's conversions through iconv (glibc and other POSIX systems).
#include "db/TextCodecBackend.h"

#include <QtEndian>
#include <cerrno>
#include <iconv.h>

namespace db::codecbackend {
namespace {

/// QString's code units as iconv names them.
constexpr const char* kUtf16 =
    QSysInfo::ByteOrder == QSysInfo::LittleEndian ? "UTF-16LE" : "UTF-16BE";

/// One conversion descriptor, closed on every path. Opened per call: a descriptor keeps
/// state and must not be shared between threads, and opening one is cheap next to the
/// text a cell or a statement holds.
class Converter
{
public:
    Converter(const char* to, const char* from) : m_descriptor(iconv_open(to, from)) {}
    ~Converter()
    {
        if (valid())
            iconv_close(m_descriptor);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool valid() const { return m_descriptor != reinterpret_cast<iconv_t>(-1); }

    /// Converts as much of [*in, *in + *inLeft) as fits into `out`, as iconv() does;
    /// nullptr input flushes a pending state.
    std::size_t convert(const char** in, std::size_t* inLeft, QByteArray& out,
                        qsizetype* used) const
    {
        char* to = out.data() + *used;
        std::size_t toLeft = std::size_t(out.size() - *used);
        // POSIX declares the input as char**, glibc does not change what it points to.
        const std::size_t result =
            iconv(m_descriptor, const_cast<char**>(in), inLeft, &to, &toLeft);
        *used = out.size() - qsizetype(toLeft);
        return result;
    }

private:
    iconv_t m_descriptor;
};

constexpr std::size_t kFailed = std::size_t(-1);

/// Runs the whole input through `converter`. `invalidInput` is told where iconv stopped
/// at bytes it cannot convert and returns how many to skip; the output it wants there
/// is appended to `out` by it.
template <typename OnInvalid>
bool convertAll(const Converter& converter, const char* in, std::size_t inLeft, QByteArray& out,
                qsizetype& used, OnInvalid invalidInput)
{
    bool reversible = true;
    for (;;) {
        const std::size_t result = converter.convert(inLeft ? &in : nullptr, &inLeft, out, &used);
        if (result != kFailed) {
            reversible = reversible && result == 0;
            if (inLeft == 0)
                break;
            continue;
        }
        if (errno == E2BIG) {
            out.resize(out.size() * 2 + 16);
            continue;
        }
        // EILSEQ: not convertible here; EINVAL: a sequence cut off at the end.
        const std::size_t skip = std::min(inLeft, invalidInput(in, inLeft, errno == EINVAL));
        in += skip;
        inLeft -= skip;
        reversible = false;
    }
    // Encodings that hold back a character until they see the next one let it go now.
    while (converter.convert(nullptr, nullptr, out, &used) == kFailed && errno == E2BIG)
        out.resize(out.size() * 2 + 16);
    out.truncate(used);
    return reversible;
}

} // namespace

bool available(const CharsetEncoding& charset)
{
    return charset.iconvName && Converter(charset.iconvName, kUtf16).valid() &&
           Converter(kUtf16, charset.iconvName).valid();
}

QByteArray encode(const CharsetEncoding& charset, QStringView text, bool* complete)
{
    const Converter converter(charset.iconvName, kUtf16);
    QByteArray out(text.size() * 2 + 16, Qt::Uninitialized);
    qsizetype used = 0;
    const auto substitute = [&](const char* at, std::size_t left, bool) -> std::size_t {
        // A character the set lacks, or a lone surrogate: one '?' for the whole character.
        if (used == out.size())
            out.resize(out.size() * 2 + 16);
        out[used++] = '?';
        const auto* unit = reinterpret_cast<const char16_t*>(at);
        const bool pair =
            left >= 4 && QChar::isHighSurrogate(unit[0]) && QChar::isLowSurrogate(unit[1]);
        return pair ? 4 : 2;
    };
    if (!convertAll(converter, reinterpret_cast<const char*>(text.utf16()),
                    std::size_t(text.size()) * 2, out, used, substitute))
        *complete = false;
    return out;
}

QString decode(const CharsetEncoding& charset, QByteArrayView bytes)
{
    const Converter converter(kUtf16, charset.iconvName);
    QByteArray out(bytes.size() * 2 + 16, Qt::Uninitialized);
    qsizetype used = 0;
    const auto replace = [&](const char*, std::size_t left, bool cutOff) -> std::size_t {
        // One U+FFFD per byte that starts no valid character, as under UTF8; the bytes
        // of a character cut off at the end are each such a byte.
        const std::size_t count = cutOff ? left : 1;
        for (std::size_t i = 0; i < count; ++i) {
            if (used + 2 > out.size())
                out.resize(out.size() * 2 + 16);
            qToUnaligned(char16_t(QChar::ReplacementCharacter), out.data() + used);
            used += 2;
        }
        return count;
    };
    convertAll(converter, bytes.data(), std::size_t(bytes.size()), out, used, replace);
    return QString(reinterpret_cast<const QChar*>(out.constData()), out.size() / 2);
}

} // namespace db::codecbackend

// TextCodec's conversions through Windows' code pages.
#include "db/TextCodecBackend.h"

#include <qt_windows.h>

namespace db::codecbackend {
namespace {

/// GB18030 carries every character; Windows takes neither of the usual flags for it.
constexpr unsigned kGb18030 = 54936;

const wchar_t* wide(QStringView text)
{
    static_assert(sizeof(wchar_t) == sizeof(char16_t));
    return reinterpret_cast<const wchar_t*>(text.utf16());
}

} // namespace

bool available(const CharsetEncoding& charset)
{
    return charset.windowsCodePage != 0 && IsValidCodePage(charset.windowsCodePage);
}

QByteArray encode(const CharsetEncoding& charset, QStringView text, bool* complete)
{
    const UINT codePage = charset.windowsCodePage;
    const int length = int(text.size());
    // Without WC_NO_BEST_FIT_CHARS Windows writes a look-alike ("a" for "ā") and does not
    // say so; with it, whatever it cannot carry becomes the default character and
    // usedDefault tells.
    DWORD flags = codePage == kGb18030 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    BOOL usedDefault = FALSE;
    LPBOOL usedDefaultOut = codePage == kGb18030 ? nullptr : &usedDefault;
    int size = WideCharToMultiByte(codePage, flags, wide(text), length, nullptr, 0, nullptr,
                                   usedDefaultOut);
    if (size == 0) {
        // Only GB18030 fails outright, on broken UTF-16; then write what it can.
        *complete = false;
        flags = 0;
        size =
            WideCharToMultiByte(codePage, flags, wide(text), length, nullptr, 0, nullptr, nullptr);
    }
    QByteArray out(size, Qt::Uninitialized);
    WideCharToMultiByte(codePage, flags, wide(text), length, out.data(), size, nullptr,
                        flags == 0 ? nullptr : usedDefaultOut);
    if (usedDefault)
        *complete = false;
    return out;
}

QString decode(const CharsetEncoding& charset, QByteArrayView bytes)
{
    // Bytes invalid in the code page become Windows' substitute for it.
    const UINT codePage = charset.windowsCodePage;
    const int length = int(bytes.size());
    const int size = MultiByteToWideChar(codePage, 0, bytes.data(), length, nullptr, 0);
    QString text(size, Qt::Uninitialized);
    MultiByteToWideChar(codePage, 0, bytes.data(), length, reinterpret_cast<wchar_t*>(text.data()),
                        size);
    return text;
}

} // namespace db::codecbackend

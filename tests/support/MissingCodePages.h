// Character sets whose conversion this system may lack: Windows converts through its
// own code pages, and an installation (or Wine) need not have every one of them. The
// answer comes from the system itself, not from the program under test.
#pragma once

#include <QString>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#endif

namespace testsupport {

/// Whether the system has no converter for `charset`, so the program must refuse it.
inline bool systemLacksConversion(const QString& charset)
{
#ifdef Q_OS_WIN
    // Every other set's code page comes with each Windows and with Wine.
    if (charset == QLatin1String("DOS858"))
        return !IsValidCodePage(858);
    if (charset == QLatin1String("GB18030"))
        return !IsValidCodePage(54936);
#else
    Q_UNUSED(charset);
#endif
    return false;
}

} // namespace testsupport

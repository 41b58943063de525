// The logout window's font: 11-pixel Tahoma, with a Japanese family where Tahoma is missing.
// Header-only, so that the start-up benchmark's minimal program can ask for the very same
// font without linking the window.
#pragma once

#include <QFont>
#include <QFontDatabase>
#include <QStringList>

/// The families `wanted` names that `installed` holds, in the order of `wanted` and spelt
/// as there; all of `wanted` when none is installed, so the font matcher still chooses.
/// A family that is not installed is left out because Qt asks fontconfig for substitutes
/// of a missing first family once per writing system in the text, which for this window's
/// captions (Latin, hiragana, katakana, kanji) cost more than all of its widgets together.
inline QStringList installedFamilies(const QStringList& wanted, const QStringList& installed)
{
    QStringList present;
    for (const QString& family : wanted) {
        if (installed.contains(family, Qt::CaseInsensitive))
            present.append(family);
    }
    return present.isEmpty() ? wanted : present;
}

/// The families the window asks for, in order of preference: Tahoma, then the Japanese
/// family that covers what Tahoma lacks: on Windows its own UI families, from the newest
/// (Windows 8.1 and later have Meiryo UI and Yu Gothic UI, every Japanese Windows has
/// MS UI Gothic), elsewhere Noto Sans CJK JP.
inline QStringList windowFontFamilies()
{
#if defined(Q_OS_WIN)
    return {QStringLiteral("Tahoma"), QStringLiteral("Meiryo UI"), QStringLiteral("Yu Gothic UI"),
            QStringLiteral("MS UI Gothic")};
#else
    return {QStringLiteral("Tahoma"), QStringLiteral("Noto Sans CJK JP")};
#endif
}

/// The window is laid out for characters of this height.
constexpr int kWindowFontPixelSize = 11;

/// The window's families that are installed, 11 pixels, no style. Designer stores fonts
/// in points only, hence this is made here and not in the window's layout.
inline QFont windowFont()
{
    QFont font;
    font.setFamilies(installedFamilies(windowFontFamilies(), QFontDatabase::families()));
    font.setPixelSize(kWindowFontPixelSize);
    return font;
}

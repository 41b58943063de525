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

/// Tahoma, 11 pixels, no style; the Japanese family covers what Tahoma lacks and stands in
/// for all of it where Tahoma is not installed. Designer stores fonts in points only,
/// hence this is made here and not in the window's layout.
inline QFont windowFont()
{
    const QStringList wanted{QStringLiteral("Tahoma"), QStringLiteral("Noto Sans CJK JP")};
    QFont font;
    font.setFamilies(installedFamilies(wanted, QFontDatabase::families()));
    font.setPixelSize(11);
    return font;
}

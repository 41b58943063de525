// Converts between QString and the bytes of a Firebird connection character set.
#pragma once

#include "db/Error.h"

#include <QByteArray>
#include <QString>
#include <vector>

namespace db {

/// One character set as Firebird names it, and what carries it on each platform.
struct CharsetEncoding
{
    const char* firebirdName; // as in RDB$CHARACTER_SETS
    const char* iconvName;    // glibc's name for the same bytes; nullptr: none
    unsigned windowsCodePage; // Windows' code page; 0: none
};

/// Text as it travels on one attachment. UTF8 and UNICODE_FSS take a fast path of
/// Qt's own; every other character set goes through the platform's converter (iconv,
/// or Windows' code pages), chosen when the program is built.
///
/// A name that is no Firebird character set, NONE or OCTETS (which name no encoding),
/// and a set the platform cannot convert are refused when the codec is made: the
/// error names the profile entry ServerCharSet and the value. Nothing ever falls
/// back to the locale's encoding.
///
/// Where Firebird's table for a one-byte set reads a byte otherwise than the platform's
/// (ISO8859_7, ISO8859_8, KOI8U, TIS620), Firebird's reading is the one used both ways,
/// so that the text shown is the text the server compares.
///
/// Decoding never fails. Under UTF8, each byte that is not part of a valid UTF-8
/// sequence (a Latin-1 "é", half of a Shift-JIS pair, a cut-off sequence) is shown as
/// one U+FFFD and the valid text around it as it is, so that the operator sees where
/// the bytes are not UTF-8 and how many there are.
class TextCodec
{
public:
    /// `firebirdCharset` is a name or alias Firebird knows, in any case, surrounding
    /// blanks ignored. Throws db::Error when it cannot be used (see above).
    explicit TextCodec(const QString& firebirdCharset = QStringLiteral("UTF8"));

    /// The character set's own name ("ISO8859_1" for "latin1"), as sent to the server.
    QString charsetName() const { return QLatin1String(m_charset->firebirdName); }

    QByteArray encode(QStringView text) const;
    /// Whether encode() carries every character of `text` as it is: false for broken
    /// UTF-16 and for characters the character set lacks, which would otherwise arrive
    /// as a substitute such as "?".
    bool canEncode(QStringView text) const;
    QString decode(QByteArrayView bytes) const;
    bool isUtf8() const { return m_utf8; }

    /// A byte of a one-byte set that Firebird reads otherwise than the platform does.
    struct ByteReading
    {
        char byte;
        QChar firebird; // what the server makes of the byte
        QChar platform; // what the platform's table makes of it; U+FFFD: nothing
    };

private:
    QByteArray encodeWith(QStringView text, bool* complete) const;

    const CharsetEncoding* m_charset;
    bool m_utf8 = true;
    std::vector<ByteReading> m_readings;
};

} // namespace db

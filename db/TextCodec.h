// Text in Firebird's character sets, read exactly as the server itself reads it.
#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <unordered_map>
#include <vector>

namespace db {

/// The character set's own name ("ISO8859_1" for "latin1") for any name or alias
/// Firebird knows, in any case, surrounding blanks ignored. Throws db::Error naming the
/// profile entry ServerCharSet and the value for a name Firebird does not know, and for
/// NONE and OCTETS, which name no encoding. Nothing ever falls back to the locale's
/// encoding.
QString firebirdCharsetName(const QString& value);

/// UTF8 and UNICODE_FSS: text Qt converts itself.
bool isUnicodeCharset(const QString& firebirdName);

/// Every byte sequence that is one character of a set, with the server's reading of it,
/// as the server hands it over (see ServerText::codec()). Only the
/// server's own table is used: the platform's tables of the same name disagree with it.
class CharsetTable
{
public:
    struct Entry
    {
        QByteArray bytes; // 1 to 4 bytes
        QString text;     // one character, maybe a surrogate pair
    };
    explicit CharsetTable(const std::vector<Entry>& entries);

    /// Reads `bytes` a character at a time, a shorter sequence first. A byte that
    /// starts no character of the set is shown as one U+FFFD.
    QString decode(QByteArrayView bytes) const;

private:
    /// GB18030 gives the planes beyond the first one run of four-byte sequences from
    /// 90 30 81 30, in order: a million characters the table holds only the first of.
    QString beyondFirstPlane(QByteArrayView sequence) const;

    std::vector<char16_t> m_single;                // per byte; U+FFFF: starts no one-byte character
    std::unordered_map<quint64, QString> m_longer; // by length and bytes
};

/// How text columns of one character set are shown. UTF-8 by default: each byte that is
/// not part of a valid UTF-8 sequence (a Latin-1 "é", half of a Shift-JIS pair, a
/// cut-off sequence) is one U+FFFD and the valid text around it stays as it is, so that
/// the operator sees where the bytes are not UTF-8 and how many there are. Every code
/// point is kept, a leading U+FEFF included.
class TextCodec
{
public:
    TextCodec() = default;
    explicit TextCodec(std::shared_ptr<const CharsetTable> table) : m_table(std::move(table)) {}

    QString decode(QByteArrayView bytes) const;

private:
    std::shared_ptr<const CharsetTable> m_table;
};

} // namespace db

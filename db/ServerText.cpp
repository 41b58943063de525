// Text in an attachment's character sets, converted by the server itself.
#include "db/ServerText.h"

#include <QList>
#include <vector>

namespace db {
namespace {

constexpr unsigned kOctets = 1;
constexpr unsigned kUtf8 = 4;
/// The most bytes a VARCHAR holds, and the most characters of up to four bytes it holds.
constexpr unsigned kMaxTextBytes = 32765;
constexpr unsigned kMaxCharacters = kMaxTextBytes / 4;

/// The VARCHAR field `field` of `message`.
QByteArrayView varying(const std::vector<unsigned char>& message,
                       Firebird::IMessageMetadata* metadata, unsigned field)
{
    fb::Status status;
    return fb::varyingAt(message.data() + metadata->getOffset(&status, field));
}

/// Every byte sequence that is one character of %1, with the server's reading of it in
/// UTF-8: each byte alone; for a byte that is no character alone, each pair it starts;
/// for GB18030, the four-byte sequences of the Basic Multilingual Plane (first byte 81
/// to 84) and the first beyond it (90 30 81 30, see CharsetTable). A sequence the set leaves
/// undefined fails the cast or, in some of Firebird's tables, reads as U+0000; either way it is
/// left out.
constexpr const char* kTableSql = R"(execute block
returns (raw varchar(4) character set octets, utf8 varchar(8) character set octets) as
declare shown varchar(2) character set utf8; declare most integer; declare b1 integer; declare b2 integer; declare b3 integer;
declare b4 integer; declare s varchar(4) character set none;
declare nul varchar(1) character set utf8;
begin
  nul = ascii_char(0);
  select rdb$bytes_per_character from rdb$character_sets
    where rdb$character_set_name = '%1' into most;
  b1 = 0;
  while (b1 < 256) do begin
    s = ascii_char(b1); shown = null;
    begin shown = cast(s as varchar(1) character set %1); when any do shown = null; end
    if (shown is not null and (shown <> nul or b1 = 0)) then begin
      raw = s; utf8 = shown; suspend; end
    else if (most > 1) then begin
      b2 = 0;
      while (b2 < 256) do begin
        s = ascii_char(b1) || ascii_char(b2); shown = null;
        begin shown = cast(s as varchar(1) character set %1); when any do shown = null; end
        if (shown is not null and shown <> nul) then begin
          raw = s; utf8 = shown; suspend; end
        else if (most = 4 and b1 between 129 and 132 and b2 between 48 and 57) then begin
          b3 = 129;
          while (b3 < 255) do begin
            b4 = 48;
            while (b4 < 58) do begin
              s = ascii_char(b1) || ascii_char(b2) || ascii_char(b3) || ascii_char(b4);
              shown = null;
              begin shown = cast(s as varchar(1) character set %1);
                when any do shown = null; end
              if (shown is not null) then begin
                raw = s; utf8 = shown; suspend; end
              b4 = b4 + 1;
            end
            b3 = b3 + 1;
          end
        end
        b2 = b2 + 1;
      end
    end
    b1 = b1 + 1;
  end
  if (most = 4) then begin
    s = ascii_char(144) || ascii_char(48) || ascii_char(129) || ascii_char(48);
    shown = null;
    begin shown = cast(s as varchar(1) character set %1); when any do shown = null; end
    if (shown is not null) then begin raw = s; utf8 = shown; suspend; end
  end
end)";

std::shared_ptr<const CharsetTable> readTable(Firebird::IAttachment* attachment,
                                              Firebird::ITransaction* transaction,
                                              const QString& charset)
{
    fb::Status status;
    const QByteArray sql = QString::fromLatin1(kTableSql).arg(charset).toLatin1();
    const auto output = fb::varcharMessage({{4, kOctets}, {8, kOctets}});
    fb::Ref<Firebird::IResultSet> cursor(
        attachment->openCursor(&status, transaction, unsigned(sql.size()), sql.constData(), 3,
                               nullptr, nullptr, output.get(), nullptr, 0));
    std::vector<unsigned char> row(output->getMessageLength(&status));
    std::vector<CharsetTable::Entry> entries;
    while (cursor->fetchNext(&status, row.data()) == Firebird::IStatus::RESULT_OK) {
        entries.push_back({varying(row, output.get(), 0).toByteArray(),
                           TextCodec().decode(varying(row, output.get(), 1))});
    }
    cursor->close(&status); // releases the interface on success
    (void)cursor.release();
    return std::make_shared<const CharsetTable>(entries);
}

/// `t` written in %2 by the server: the bytes, and the text it reads them back as in
/// UTF-8. Both go out as OCTETS: text would go out in the connection's set.
constexpr const char* kBytesSql = R"(execute block (t varchar(%1) character set utf8 = ?)
returns (b varchar(%3) character set octets, u varchar(%4) character set octets) as
declare x varchar(%1) character set %2; declare back varchar(%1) character set utf8;
begin x = t; b = x; back = x; u = back; suspend; end)";

} // namespace

QByteArray ServerText::statement(const QString& sql) const
{
    if (isUnicodeCharset(m_charset))
        return sql.toUtf8();
    // Plain ASCII is the same bytes in every set, but for the two that SJIS_0208 reads
    // as ¥ and ‾.
    for (const QChar c : sql) {
        if (c.unicode() > 0x7E || c == u'\\' || c == u'~')
            throw Error(QStringLiteral("文の文字 '%1' は接続の文字セット %2 で送れません")
                            .arg(c)
                            .arg(m_charset));
    }
    return sql.toLatin1();
}

std::optional<QByteArray> ServerText::bytes(Firebird::IAttachment* attachment,
                                            Firebird::ITransaction* transaction,
                                            const QString& text)
{
    if (isUnicodeCharset(m_charset))
        return text.toUtf8();
    if (m_lastBytes && m_lastBytes->first == text)
        return m_lastBytes->second;
    const QByteArray utf8 = text.toUtf8();
    const auto characters = unsigned(std::max<qsizetype>(text.toUcs4().size(), 1));
    // The conversion holds up to 8,191 characters of up to four bytes each; a longer
    // name, far beyond any login name, is not converted and so finds no one.
    if (!text.isValidUtf16() || characters > kMaxCharacters || utf8.size() > kMaxTextBytes)
        return std::nullopt;
    std::optional<QByteArray> result = fb::guarded([&]() -> std::optional<QByteArray> {
        fb::Status status;
        const QByteArray sql = QString::fromLatin1(kBytesSql)
                                   .arg(characters)
                                   .arg(m_charset)
                                   .arg(kMaxTextBytes)
                                   .arg(characters * 4)
                                   .toLatin1();
        const auto input =
            fb::varcharMessage({{unsigned(std::max<qsizetype>(utf8.size(), 1)), kUtf8}});
        const auto output =
            fb::varcharMessage({{kMaxTextBytes, kOctets}, {unsigned(characters * 4), kOctets}});
        std::vector<unsigned char> in(input->getMessageLength(&status), 0);
        fb::putVarying(in.data() + input->getOffset(&status, 0), utf8);
        std::vector<unsigned char> out(output->getMessageLength(&status), 0);
        try {
            attachment->execute(&status, transaction, unsigned(sql.size()), sql.constData(), 3,
                                input.get(), in.data(), output.get(), out.data());
        } catch (const Firebird::FbException& e) {
            if (fb::hasCode(e, isc_transliteration_failed))
                return std::nullopt;
            throw;
        }
        if (TextCodec().decode(varying(out, output.get(), 1)) != text)
            return std::nullopt;
        return varying(out, output.get(), 0).toByteArray();
    });
    m_lastBytes.emplace(text, result);
    return result;
}

TextCodec ServerText::codec(Firebird::IAttachment* attachment, Firebird::ITransaction* transaction,
                            const QString& charset)
{
    if (isUnicodeCharset(charset))
        return TextCodec();
    auto& table = m_tables[charset];
    if (!table)
        table = fb::guarded([&] { return readTable(attachment, transaction, charset); });
    return TextCodec(table);
}

} // namespace db

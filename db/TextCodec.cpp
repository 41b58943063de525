// Text in Firebird's character sets, read exactly as the server itself reads it.
#include "db/TextCodec.h"

#include "db/Error.h"

#include <QList>
#include <QStringDecoder>
#include <algorithm>
#include <array>

namespace db {
namespace {

/// Every character set of Firebird 3, 4 and 5 (RDB$CHARACTER_SETS).
constexpr std::array<const char*, 52> kCharsets{{
    "NONE",      "OCTETS",    "ASCII",     "UNICODE_FSS", "UTF8",      "SJIS_0208", "EUCJ_0208",
    "DOS737",    "DOS437",    "DOS850",    "DOS865",      "DOS860",    "DOS863",    "DOS775",
    "DOS858",    "DOS862",    "DOS864",    "NEXT",        "ISO8859_1", "ISO8859_2", "ISO8859_3",
    "ISO8859_4", "ISO8859_5", "ISO8859_6", "ISO8859_7",   "ISO8859_8", "ISO8859_9", "ISO8859_13",
    "KSC_5601",  "DOS852",    "DOS857",    "DOS861",      "DOS866",    "DOS869",    "CYRL",
    "WIN1250",   "WIN1251",   "WIN1252",   "WIN1253",     "WIN1254",   "BIG_5",     "GB_2312",
    "WIN1255",   "WIN1256",   "WIN1257",   "KOI8R",       "KOI8U",     "WIN1258",   "TIS620",
    "GBK",       "CP943C",    "GB18030",
}};

/// The other names Firebird accepts for a character set (RDB$TYPES).
constexpr std::array<std::pair<const char*, const char*>, 67> kAliases{{
    {"BINARY", "OCTETS"},        {"ASCII7", "ASCII"},         {"USASCII", "ASCII"},
    {"SQL_TEXT", "UNICODE_FSS"}, {"UTF_FSS", "UNICODE_FSS"},  {"UTF-8", "UTF8"},
    {"SJIS", "SJIS_0208"},       {"EUCJ", "EUCJ_0208"},       {"DOS_737", "DOS737"},
    {"DOS_437", "DOS437"},       {"DOS_850", "DOS850"},       {"DOS_865", "DOS865"},
    {"DOS_860", "DOS860"},       {"DOS_863", "DOS863"},       {"DOS_775", "DOS775"},
    {"DOS_858", "DOS858"},       {"DOS_862", "DOS862"},       {"DOS_864", "DOS864"},
    {"ANSI", "ISO8859_1"},       {"ISO88591", "ISO8859_1"},   {"LATIN1", "ISO8859_1"},
    {"ISO-8859-2", "ISO8859_2"}, {"ISO88592", "ISO8859_2"},   {"LATIN2", "ISO8859_2"},
    {"ISO-8859-3", "ISO8859_3"}, {"ISO88593", "ISO8859_3"},   {"LATIN3", "ISO8859_3"},
    {"ISO-8859-4", "ISO8859_4"}, {"ISO88594", "ISO8859_4"},   {"LATIN4", "ISO8859_4"},
    {"ISO-8859-5", "ISO8859_5"}, {"ISO88595", "ISO8859_5"},   {"ISO-8859-6", "ISO8859_6"},
    {"ISO88596", "ISO8859_6"},   {"ISO-8859-7", "ISO8859_7"}, {"ISO88597", "ISO8859_7"},
    {"ISO-8859-8", "ISO8859_8"}, {"ISO88598", "ISO8859_8"},   {"ISO-8859-9", "ISO8859_9"},
    {"ISO88599", "ISO8859_9"},   {"LATIN5", "ISO8859_9"},     {"ISO-8859-13", "ISO8859_13"},
    {"ISO885913", "ISO8859_13"}, {"LATIN7", "ISO8859_13"},    {"DOS_949", "KSC_5601"},
    {"KSC5601", "KSC_5601"},     {"WIN_949", "KSC_5601"},     {"DOS_852", "DOS852"},
    {"DOS_857", "DOS857"},       {"DOS_861", "DOS861"},       {"DOS_866", "DOS866"},
    {"DOS_869", "DOS869"},       {"WIN_1250", "WIN1250"},     {"WIN_1251", "WIN1251"},
    {"WIN_1252", "WIN1252"},     {"WIN_1253", "WIN1253"},     {"WIN_1254", "WIN1254"},
    {"BIG5", "BIG_5"},           {"DOS_950", "BIG_5"},        {"WIN_950", "BIG_5"},
    {"DOS_936", "GB_2312"},      {"GB2312", "GB_2312"},       {"WIN_936", "GB_2312"},
    {"WIN_1255", "WIN1255"},     {"WIN_1256", "WIN1256"},     {"WIN_1257", "WIN1257"},
    {"WIN_1258", "WIN1258"},
}};

// The message quotes the value as the caller gave it, before trimming or upper-casing.
Error unusable(const QString& value, const QString& why)
{
    return Error(QStringLiteral("接続パラメータ 'ServerCharSet' の値 '%1' %2").arg(value, why));
}

// Marks a byte with no one-character entry in the single-byte table, which sends decode() on to
// the longer sequences.
constexpr char16_t kNoCharacter = 0xFFFF;

// Packs up to four bytes big-endian into the low 32 bits and their count into the high bits, so
// sequences of different lengths never share a key. Bytes 0x81 0x40 give (2 << 32) | 0x8140, while
// 0x00 0x81 0x40 give (3 << 32) | 0x8140. decode() looks up at most four bytes.
quint64 sequenceKey(QByteArrayView bytes)
{
    quint32 value = 0;
    for (const char byte : bytes)
        value = (value << 8) | uchar(byte);
    return (quint64(bytes.size()) << 32) | value;
}

} // namespace

// Accepts any letter case and surrounding blanks, maps an alias once to its name in kCharsets and
// returns that name. For example, " latin1 " becomes "LATIN1" and then "ISO8859_1".
QString firebirdCharsetName(const QString& value)
{
    QString name = value.trimmed().toUpper();
    for (const auto& [alias, firebirdName] : kAliases) {
        if (name == QLatin1String(alias)) {
            name = QLatin1String(firebirdName);
            break;
        }
    }
    // A name that is neither in kCharsets nor an alias of one ends here.
    if (std::none_of(kCharsets.begin(), kCharsets.end(),
                     [&](const char* known) { return name == QLatin1String(known); }))
        throw unusable(value, QStringLiteral("は Firebird の文字セットではありません"));
    if (name == QLatin1String("NONE") || name == QLatin1String("OCTETS"))
        // The program would have to guess how the text is written.
        throw unusable(value, QStringLiteral("は文字コードを定めません。データの文字コード "
                                             "(UTF8, SJIS_0208 など) を指定してください"));
    return name;
}

// Compares exact upper-case names, so it expects the result of firebirdCharsetName(): "utf-8" or
// any other alias would not count.
bool isUnicodeCharset(const QString& firebirdName)
{
    return firebirdName == QLatin1String("UTF8") || firebirdName == QLatin1String("UNICODE_FSS");
}

// Every byte value starts unmapped. An entry of one byte giving one UTF-16 unit fills the byte
// table. Any other entry, such as several bytes or a character needing a surrogate pair, goes to
// m_longer under its sequenceKey(). A later single-byte entry for the same byte replaces an
// earlier one.
CharsetTable::CharsetTable(const std::vector<Entry>& entries) : m_single(256, kNoCharacter)
{
    for (const Entry& entry : entries) {
        if (entry.bytes.size() == 1 && entry.text.size() == 1)
            m_single[uchar(entry.bytes[0])] = entry.text.at(0).unicode();
        else
            m_longer.emplace(sequenceKey(entry.bytes), entry.text);
    }
}

QString CharsetTable::decode(QByteArrayView bytes) const
{
    QString text;
    text.reserve(bytes.size());
    // At each position a one-byte character wins. Otherwise sequences of two, three and four bytes
    // are tried in turn, and the shortest match is taken.
    for (qsizetype at = 0; at < bytes.size();) {
        const char16_t single = m_single[uchar(bytes[at])];
        if (single != kNoCharacter) {
            text.append(QChar(single));
            ++at;
            continue;
        }
        qsizetype length = 2;
        for (; length <= 4 && at + length <= bytes.size(); ++length) {
            const QByteArrayView sequence = bytes.sliced(at, length);
            const auto found = m_longer.find(sequenceKey(sequence));
            if (found != m_longer.end()) {
                text.append(found->second);
                break;
            }
            if (const QString beyond = beyondFirstPlane(sequence); !beyond.isEmpty()) {
                text.append(beyond);
                break;
            }
        }
        // The inner loop breaks only on a match, which leaves length at most 4 and within the
        // input. Running out (length 5, or too few bytes left) emits U+FFFD and moves on by one
        // byte, so the next byte gets its own try.
        if (length <= 4 && at + length <= bytes.size()) {
            at += length;
        } else {
            text.append(QChar::ReplacementCharacter);
            ++at;
        }
    }
    return text;
}

// Decodes a four-byte sequence the table does not list by its distance from the sequence kFirst.
// This happens only when kFirst itself is listed and maps to exactly one code point.
QString CharsetTable::beyondFirstPlane(QByteArrayView sequence) const
{
    constexpr char kFirst[] = "\x90\x30\x81\x30";
    if (sequence.size() != 4)
        return {};
    const auto first = m_longer.find(sequenceKey(QByteArrayView(kFirst, 4)));
    if (first == m_longer.end() || first->second.toUcs4().size() != 1)
        return {};
    const auto at = [&](int i) { return uchar(sequence[i]); };
    const auto in = [](uchar byte, uchar low, uchar high) { return byte >= low && byte <= high; };
    if (!in(at(0), 0x90, 0xE3) || !in(at(1), 0x30, 0x39) || !in(at(2), 0x81, 0xFE) ||
        !in(at(3), 0x30, 0x39))
        return {};
    // Counts the four bytes like digits in mixed radix 10, 126, 10. For example, 0x90 0x30 0x81
    // 0x31 is index 1 and 0x90 0x31 0x81 0x30 is index 1260, and the index is added to kFirst's
    // code point.
    const char32_t index =
        (((at(0) - 0x90) * 10 + (at(1) - 0x30)) * 126 + (at(2) - 0x81)) * 10 + (at(3) - 0x30);
    const char32_t point = first->second.toUcs4().front() + index;
    // A point past U+10FFFF yields an empty string, which decode() treats as no match.
    return point <= 0x10FFFF ? QStringView(QChar::fromUcs4(point)).toString() : QString();
}

QString TextCodec::decode(QByteArrayView bytes) const
{
    // With a table, the server's own mapping is used; without one, the bytes are read as UTF-8.
    if (m_table)
        return m_table->decode(bytes);
    // Stateless and keeping a leading U+FEFF: "admin" and U+FEFF "admin" are two names.
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return utf8.decode(bytes);
}

} // namespace db

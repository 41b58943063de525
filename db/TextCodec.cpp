// Converts between QString and the bytes of a Firebird connection character set.
#include "db/TextCodec.h"

#include "db/TextCodecBackend.h"

#include <array>

namespace db {
namespace {

/// Every character set of Firebird 3, 4 and 5 (RDB$CHARACTER_SETS). NONE and OCTETS
/// stand for no encoding; NEXT (NeXTSTEP) has no converter on either platform.
constexpr std::array<CharsetEncoding, 52> kCharsets{{
    {"NONE", nullptr, 0},
    {"OCTETS", nullptr, 0},
    {"ASCII", "ASCII", 20127},
    {"UNICODE_FSS", "UTF-8", 65001},
    {"UTF8", "UTF-8", 65001},
    {"SJIS_0208", "SHIFT_JIS", 932},
    {"EUCJ_0208", "EUC-JP", 20932},
    {"DOS737", "CP737", 737},
    {"DOS437", "CP437", 437},
    {"DOS850", "CP850", 850},
    {"DOS865", "CP865", 865},
    {"DOS860", "CP860", 860},
    {"DOS863", "CP863", 863},
    {"DOS775", "CP775", 775},
    {"DOS858", "CP858", 858},
    {"DOS862", "CP862", 862},
    {"DOS864", "CP864", 864},
    {"NEXT", nullptr, 0},
    {"ISO8859_1", "ISO-8859-1", 28591},
    {"ISO8859_2", "ISO-8859-2", 28592},
    {"ISO8859_3", "ISO-8859-3", 28593},
    {"ISO8859_4", "ISO-8859-4", 28594},
    {"ISO8859_5", "ISO-8859-5", 28595},
    {"ISO8859_6", "ISO-8859-6", 28596},
    {"ISO8859_7", "ISO-8859-7", 28597},
    {"ISO8859_8", "ISO-8859-8", 28598},
    {"ISO8859_9", "ISO-8859-9", 28599},
    {"ISO8859_13", "ISO-8859-13", 28603},
    {"KSC_5601", "CP949", 949}, // Firebird's aliases DOS_949 and WIN_949 say which
    {"DOS852", "CP852", 852},
    {"DOS857", "CP857", 857},
    {"DOS861", "CP861", 861},
    {"DOS866", "CP866", 866},
    {"DOS869", "CP869", 869},
    {"CYRL", "CP1251", 1251}, // Paradox's Cyrillic: Firebird reads its bytes as code page 1251
    {"WIN1250", "CP1250", 1250},
    {"WIN1251", "CP1251", 1251},
    {"WIN1252", "CP1252", 1252},
    {"WIN1253", "CP1253", 1253},
    {"WIN1254", "CP1254", 1254},
    {"BIG_5", "BIG5", 950},
    {"GB_2312", "GB2312", 936},
    {"WIN1255", "CP1255", 1255},
    {"WIN1256", "CP1256", 1256},
    {"WIN1257", "CP1257", 1257},
    {"KOI8R", "KOI8-R", 20866},
    {"KOI8U", "KOI8-U", 21866},
    {"WIN1258", "CP1258", 1258},
    {"TIS620", "CP874", 874}, // Firebird reads 0x80-0x9F as Windows does
    {"GBK", "GBK", 936},
    {"CP943C", "IBM943", 932},
    {"GB18030", "GB18030", 54936},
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

/// Bytes Firebird reads otherwise than glibc's and Windows' tables of the same name, as a
/// Firebird server decodes them: `count` bytes from `first` read as consecutive
/// characters from `character`.
struct FirebirdReading
{
    const char* charset;
    unsigned char first;
    unsigned char count;
    char16_t character;
};
constexpr FirebirdReading kFirebirdReadings[] = {
    {"ISO8859_7", 0xA1, 1, u'\u02BD'}, // the platforms have the quotes of 2003
    {"ISO8859_7", 0xA2, 1, u'\u02BC'},
    {"ISO8859_8", 0xAF, 1, u'\u203E'},
    {"KOI8U", 0xAE, 1, u'\u045E'}, // Belarusian short U, KOI8-RU's
    {"KOI8U", 0xBE, 1, u'\u040E'},
    {"TIS620", 0x81, 4, u'\u0081'}, // C1 controls where code page 874 has none
    {"TIS620", 0x86, 11, u'\u0086'},
    {"TIS620", 0x98, 8, u'\u0098'},
    {"TIS620", 0xDB, 4, u'\uF8C1'}, // private-use characters
    {"TIS620", 0xFC, 4, u'\uF8C5'},
};

const CharsetEncoding* findCharset(QString name)
{
    for (const auto& [alias, firebirdName] : kAliases) {
        if (name == QLatin1String(alias)) {
            name = QLatin1String(firebirdName);
            break;
        }
    }
    for (const CharsetEncoding& charset : kCharsets) {
        if (name == QLatin1String(charset.firebirdName))
            return &charset;
    }
    return nullptr;
}

Error unusable(const QString& value, const QString& why)
{
    return Error(QStringLiteral("接続パラメータ 'ServerCharSet' の値 '%1' %2").arg(value, why));
}

/// The character set named, or the error that says why it cannot be used.
const CharsetEncoding& usableCharset(const QString& value)
{
    const CharsetEncoding* charset = findCharset(value.trimmed().toUpper());
    if (!charset)
        throw unusable(value, QStringLiteral("は Firebird の文字セットではありません"));
    const QLatin1String name(charset->firebirdName);
    if (name == QLatin1String("NONE") || name == QLatin1String("OCTETS"))
        // The program would have to guess how the text is written.
        throw unusable(value, QStringLiteral("は文字コードを定めません。データの文字コード "
                                             "(UTF8, SJIS_0208 など) を指定してください"));
    const bool qtConverts = qstrcmp(charset->iconvName, "UTF-8") == 0;
    if (!qtConverts && !codecbackend::available(*charset))
        throw unusable(value, QStringLiteral("の文字セットはこの環境では変換できません"));
    return *charset;
}

} // namespace

TextCodec::TextCodec(const QString& firebirdCharset) : m_charset(&usableCharset(firebirdCharset))
{
    m_utf8 = qstrcmp(m_charset->iconvName, "UTF-8") == 0;
    for (const FirebirdReading& reading : kFirebirdReadings) {
        if (qstrcmp(reading.charset, m_charset->firebirdName) != 0)
            continue;
        for (unsigned i = 0; i < reading.count; ++i) {
            const char byte = char(reading.first + i);
            const QString platform = codecbackend::decode(*m_charset, QByteArrayView(&byte, 1));
            m_readings.push_back(
                {byte, QChar(char16_t(reading.character + i)),
                 platform.size() == 1 ? platform.at(0) : QChar(QChar::ReplacementCharacter)});
        }
    }
}

QByteArray TextCodec::encodeWith(QStringView text, bool* complete) const
{
    if (m_readings.empty())
        return codecbackend::encode(*m_charset, text, complete);
    // Firebird's readings are written by hand; what the platform would write for the same
    // bytes means another character to the server, so it is not carried.
    QString plain = text.toString();
    std::vector<std::pair<qsizetype, char>> ownBytes;
    for (qsizetype i = 0; i < plain.size(); ++i) {
        for (const ByteReading& reading : m_readings) {
            if (plain.at(i) == reading.firebird) {
                ownBytes.emplace_back(i, reading.byte);
                plain[i] = u'?';
            } else if (plain.at(i) == reading.platform) {
                *complete = false;
                plain[i] = u'?';
            }
        }
    }
    QByteArray bytes = codecbackend::encode(*m_charset, plain, complete);
    // One byte per character in these sets, unless broken UTF-16 made it otherwise.
    if (bytes.size() == plain.size()) {
        for (const auto& [at, byte] : ownBytes)
            bytes[at] = byte;
    } else {
        *complete = false;
    }
    return bytes;
}

QByteArray TextCodec::encode(QStringView text) const
{
    if (m_utf8 || text.isEmpty())
        return text.toUtf8();
    bool complete = true;
    return encodeWith(text, &complete);
}

bool TextCodec::canEncode(QStringView text) const
{
    if (!text.isValidUtf16())
        return false;
    if (m_utf8 || text.isEmpty())
        return true;
    bool complete = true;
    [[maybe_unused]] const QByteArray encoded = encodeWith(text, &complete);
    return complete;
}

QString TextCodec::decode(QByteArrayView bytes) const
{
    if (m_utf8 || bytes.isEmpty())
        return QString::fromUtf8(bytes);
    QString text = codecbackend::decode(*m_charset, bytes);
    // One character per byte in the sets that have such readings.
    if (!m_readings.empty() && text.size() == bytes.size()) {
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            for (const ByteReading& reading : m_readings) {
                if (bytes[i] == reading.byte)
                    text[i] = reading.firebird;
            }
        }
    }
    return text;
}

} // namespace db

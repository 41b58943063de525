// The rows of one query result held in memory compactly.
#include "db/RecordSet.h"

#include "db/Attachment.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <algorithm>
#include <cstring>

namespace db {
namespace {

// Each arena chunk is 1 MiB unless one row asks for more, in which case reserve() makes a chunk of
// exactly that row's size.
constexpr std::size_t kChunkBytes = std::size_t(1) << 20;

// Cells are packed with no alignment padding, so every read of a number goes through memcpy from
// an arbitrary byte position.
template <class T> T load(const unsigned char* at)
{
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// Turns an integer with a decimal scale into text. A positive scale appends zeros: 12 at scale 2
// gives "1200". A negative scale inserts a point: -5 at scale -3 gives "5", padded to "0005", then
// "0.005", then "-0.005".
QString scaledText(qint64 value, int scale)
{
    if (scale >= 0) {
        QString text = QString::number(value);
        return scale == 0 ? text : text + QString(scale, u'0');
    }
    const bool negative = value < 0;
    // Work on the magnitude as unsigned so that the smallest BIGINT survives.
    const quint64 magnitude = negative ? quint64(0) - quint64(value) : quint64(value);
    QString digits = QString::number(magnitude);
    const int decimals = -scale;
    // Padding to decimals + 1 digits leaves at least one digit before the point.
    if (digits.size() <= decimals)
        digits.prepend(QString(decimals - digits.size() + 1, u'0'));
    digits.insert(digits.size() - decimals, u'.');
    return negative ? u'-' + digits : digits;
}

// Day 0 is 17 November 1858, day 1 the day after, and so on.
QDate fromIscDate(qint32 days)
{
    return QDate(1858, 11, 17).addDays(days);
}

// The time arrives in ten-thousandths of a second since midnight, and the last digit is dropped.
// For example, 123456789 becomes 12345678 ms, which is 03:25:45.678.
QTime fromIscTime(quint32 tenThousandths)
{
    return QTime::fromMSecsSinceStartOfDay(int(tenThousandths / 10));
}

} // namespace

RecordSet::RecordSet(std::vector<Column> columns, TextCodec codec, TextCodec noneCodec)
    : m_columns(std::move(columns)), m_codec(std::move(codec)), m_noneCodec(std::move(noneCodec))
{}

// The scan is linear, and the first column whose name matches wins.
int RecordSet::columnIndex(const QString& name) const
{
    for (std::size_t i = 0; i < m_columns.size(); ++i) {
        if (m_columns[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}

// Returns room for `bytes` without advancing m_chunkUsed; finish() later advances it by what the
// row really used. When the room does not fit, the rest of the current chunk is left unused. The
// new chunk is not zeroed.
unsigned char* RecordSet::reserve(std::size_t bytes)
{
    if (m_chunks.empty() || m_chunkUsed + bytes > m_chunkSize) {
        m_chunkSize = std::max(kChunkBytes, bytes);
        m_chunks.push_back(std::make_shared_for_overwrite<unsigned char[]>(m_chunkSize));
        m_chunkUsed = 0;
    }
    return m_chunks.back().get() + m_chunkUsed;
}

// maxBytes must cover one flag byte per column plus every cell's contents. RowWriter never checks
// bounds.
RecordSet::RowWriter RecordSet::appendRow(std::size_t maxBytes)
{
    return RowWriter(*this, reserve(maxBytes));
}

RecordSet RecordSet::takeRows()
{
    // The new set shares every chunk. This set keeps only its last chunk, with m_chunkUsed
    // unchanged, so later rows go on after the ones handed over.
    RecordSet taken(m_columns, m_codec, m_noneCodec);
    taken.m_rows = std::move(m_rows);
    m_rows.clear();
    // Every chunk but the one being written holds only rows handed over now or before.
    taken.m_chunks = m_chunks;
    if (!m_chunks.empty())
        m_chunks.erase(m_chunks.begin(), m_chunks.end() - 1);
    return taken;
}

// The row pointers stay valid because their chunks move over with them. A chunk already last here
// is not added twice, as happens when consecutive batches share the writer's current chunk.
void RecordSet::append(RecordSet&& more)
{
    m_rows.insert(m_rows.end(), more.m_rows.begin(), more.m_rows.end());
    for (std::shared_ptr<unsigned char[]>& chunk : more.m_chunks) {
        if (m_chunks.empty() || m_chunks.back() != chunk)
            m_chunks.push_back(std::move(chunk));
    }
    // The last chunk may still be written by the set the rows came from: rows appended
    // here start a chunk of their own.
    m_chunkSize = m_chunkUsed = 0;
    // Leaves `more` empty, holding no rows and no chunks.
    more = RecordSet();
}

// The layout is a flag byte of 1 followed by the raw bytes.
void RecordSet::RowWriter::putFixed(const void* bytes, std::size_t size)
{
    *m_at++ = 1;
    std::memcpy(m_at, bytes, size);
    m_at += size;
}

// The layout is a flag byte of 1, a 4-byte length, then the bytes. For example, "abc" takes 1 + 4
// + 3 = 8 bytes. The copy is skipped for size 0.
void RecordSet::RowWriter::putVariable(const void* bytes, std::uint32_t size)
{
    *m_at++ = 1;
    std::memcpy(m_at, &size, sizeof size);
    m_at += sizeof size;
    if (size)
        std::memcpy(m_at, bytes, size);
    m_at += size;
}

void RecordSet::RowWriter::finish()
{
    // Commits only the bytes actually written, so the next row starts right after this one.
    m_set.m_chunkUsed += std::size_t(m_at - m_start);
    m_set.m_rows.push_back(m_start);
}

// Walks from the row start over the earlier cells. A 0 flag is a NULL of one byte; otherwise it
// skips fixedSize bytes, or a 4-byte length plus that many bytes. The cost grows with the column
// index. The result points at the cell's flag byte.
const unsigned char* RecordSet::cell(qsizetype row, int column) const
{
    const unsigned char* at = m_rows[std::size_t(row)];
    for (int i = 0; i < column; ++i) {
        if (*at++ == 0)
            continue;
        const unsigned fixed = m_columns[std::size_t(i)].fixedSize;
        at += fixed ? fixed : sizeof(std::uint32_t) + load<std::uint32_t>(at);
    }
    return at;
}

QVariant RecordSet::value(qsizetype row, int column) const
{
    // A row or column out of range reads as NULL.
    if (row < 0 || row >= rowCount() || column < 0 || column >= int(m_columns.size()))
        return {};
    const unsigned char* at = cell(row, column);
    if (*at++ == 0)
        return {};
    const Column& info = m_columns[std::size_t(column)];
    const auto variable = [&] {
        const auto size = load<std::uint32_t>(at);
        return QByteArrayView(reinterpret_cast<const char*>(at + sizeof size), qsizetype(size));
    };
    switch (info.kind) {
    case ColumnKind::Text:
    case ColumnKind::TextBlob:
        return (info.noneCharset ? m_noneCodec : m_codec).decode(variable());
    case ColumnKind::Binary:
    case ColumnKind::BinaryBlob:
        return variable().toByteArray();
    case ColumnKind::Integer: {
        const qint64 number = info.fixedSize == 2   ? load<qint16>(at)
                              : info.fixedSize == 4 ? load<qint32>(at)
                                                    : load<qint64>(at);
        // A scaled integer comes back as text. For example, 12345 at scale -2 gives "123.45".
        if (info.scale == 0)
            return number;
        return scaledText(number, info.scale);
    }
    case ColumnKind::Float:
        return double(load<float>(at));
    case ColumnKind::Double:
        return load<double>(at);
    case ColumnKind::Date:
        return fromIscDate(load<qint32>(at));
    case ColumnKind::Time:
        return fromIscTime(load<quint32>(at));
    case ColumnKind::Timestamp:
        // The date is in the first 4 bytes, the time in the next 4.
        return QDateTime(fromIscDate(load<qint32>(at)), fromIscTime(load<quint32>(at + 4)));
    case ColumnKind::Boolean:
        return *at != 0;
    case ColumnKind::Other:
        break;
    }
    return {};
}

QVariant RecordSet::valuePrefix(qsizetype row, int column, qsizetype maxLength, bool* whole) const
{
    *whole = true;
    if (row < 0 || row >= rowCount() || column < 0 || column >= int(m_columns.size()))
        return {};
    const Column& info = m_columns[std::size_t(column)];
    if (info.kind != ColumnKind::Text && info.kind != ColumnKind::TextBlob)
        return value(row, column);
    const unsigned char* at = cell(row, column);
    if (*at++ == 0)
        return {};
    const auto size = load<std::uint32_t>(at);
    const auto* bytes = reinterpret_cast<const char*>(at + sizeof size);
    // No character set Firebird speaks takes more than 4 bytes for one character, so
    // this many bytes hold more than maxLength characters whenever the text goes on.
    const qsizetype enough = 4 * (maxLength + 1);
    // The same codec as value(), so the cut text never reads differently from the whole.
    const TextCodec& codec = info.noneCharset ? m_noneCodec : m_codec;
    QString text = codec.decode(QByteArrayView(bytes, std::min<qsizetype>(size, enough)));
    // The value is whole only if every byte fit in the decoded window and the text stays within
    // maxLength. For example, with maxLength 10 the window is 44 bytes, so a 30-byte cell is
    // decoded entirely.
    if (qsizetype(size) <= enough && text.size() <= maxLength)
        return text;
    *whole = false;
    qsizetype cut = std::min(maxLength, text.size());
    // A trailing high surrogate is dropped so that a pair is never split; the prefix is then
    // maxLength - 1 units long.
    if (cut > 0 && text.at(cut - 1).isHighSurrogate())
        --cut;
    text.truncate(cut);
    return text;
}

} // namespace db

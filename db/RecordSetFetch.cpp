// Reads a whole query result into a RecordSet: the list's hot path, so the loop
// copies bytes and leaves all decoding to the cells that are looked at.
#include "db/Attachment.h"
#include "db/RecordSet.h"

#include <algorithm>
#include <array>

namespace db {
namespace {

// The character set ids compared against getCharSet(): the first marks text as noneCharset, the
// second makes CHAR/VARCHAR Binary.
constexpr unsigned kNone = 0;
constexpr unsigned kOctets = 1;

// Where one column sits in fbclient's output message: its type with the nullable bit cleared, its
// byte length, the offsets of its value and its null indicator, and whether CHAR padding is
// trimmed.
struct FieldLayout
{
    unsigned type = 0;
    unsigned length = 0;
    unsigned offset = 0;
    unsigned nullOffset = 0;
    bool trimBlanks = false;
};

/// The types kept as their bytes, of a width known from the type alone.
struct FixedType
{
    unsigned type;
    ColumnKind kind;
    unsigned size;
};
// These types are copied into the row as their message bytes. An unknown type becomes Other and is
// still kept as layout.length raw bytes.
constexpr FixedType kFixedTypes[] = {
    {SQL_SHORT, ColumnKind::Integer, 2},       {SQL_LONG, ColumnKind::Integer, 4},
    {SQL_INT64, ColumnKind::Integer, 8},       {SQL_FLOAT, ColumnKind::Float, 4},
    {SQL_DOUBLE, ColumnKind::Double, 8},       {SQL_D_FLOAT, ColumnKind::Double, 8},
    {SQL_TYPE_DATE, ColumnKind::Date, 4},      {SQL_TYPE_TIME, ColumnKind::Time, 4},
    {SQL_TIMESTAMP, ColumnKind::Timestamp, 8}, {SQL_BOOLEAN, ColumnKind::Boolean, 1},
};

Column describe(Firebird::IMessageMetadata* metadata, unsigned i, FieldLayout& layout)
{
    fb::Status status;
    Column column;
    column.name = QString::fromUtf8(metadata->getAlias(&status, i));
    // Clears the lowest bit, which marks a nullable field, so the switch and kFixedTypes match the
    // plain type codes.
    layout.type = metadata->getType(&status, i) & ~1u;
    layout.length = metadata->getLength(&status, i);
    layout.offset = metadata->getOffset(&status, i);
    layout.nullOffset = metadata->getNullOffset(&status, i);
    const unsigned charset = metadata->getCharSet(&status, i);
    const bool octets = charset == kOctets;
    column.noneCharset = charset == kNone;
    column.scale = metadata->getScale(&status, i);

    switch (layout.type) {
    case SQL_TEXT:
    case SQL_VARYING:
        // CHAR comes padded to its full byte width; the blanks are not the value's.
        layout.trimBlanks = layout.type == SQL_TEXT && !octets;
        column.kind = octets ? ColumnKind::Binary : ColumnKind::Text;
        break;
    case SQL_BLOB:
        // Subtype 1 is kept as text; every other subtype is kept as binary.
        column.kind =
            metadata->getSubType(&status, i) == 1 ? ColumnKind::TextBlob : ColumnKind::BinaryBlob;
        break;
    default: {
        const auto known =
            std::find_if(std::begin(kFixedTypes), std::end(kFixedTypes),
                         [&](const FixedType& fixed) { return fixed.type == layout.type; });
        column.kind = known != std::end(kFixedTypes) ? known->kind : ColumnKind::Other;
        column.fixedSize = known != std::end(kFixedTypes) ? known->size : layout.length;
        break;
    }
    }
    return column;
}

// Opens the blob by the id in the message and appends 32 KiB segments. RESULT_SEGMENT (a partial
// segment) keeps the loop going. Any other result except OK ends the loop.
QByteArray readBlob(Attachment& attachment, Transaction& transaction, const unsigned char* id)
{
    fb::Status status;
    ISC_QUAD blobId;
    std::memcpy(&blobId, id, sizeof blobId);
    fb::Ref<Firebird::IBlob> blob(
        attachment.get()->openBlob(&status, transaction.get(), &blobId, 0, nullptr));
    QByteArray data;
    std::array<char, 32768> segment;
    for (;;) {
        unsigned got = 0;
        const int result =
            blob->getSegment(&status, unsigned(segment.size()), segment.data(), &got);
        attachment.answered();
        if (result != Firebird::IStatus::RESULT_OK && result != Firebird::IStatus::RESULT_SEGMENT)
            break;
        data.append(segment.data(), got);
    }
    // If close() throws, the Ref still owns the blob and releases it while unwinding.
    blob->close(&status); // releases the interface on success
    (void)blob.release();
    return data;
}

/// The prepared statement and how its output message is laid out.
struct DescribedResult
{
    fb::Ref<Firebird::IStatement> statement;
    fb::Ref<Firebird::IMessageMetadata> metadata;
    std::vector<Column> columns;
    std::vector<FieldLayout> layouts;
    // This is an upper bound for a row without blob contents. For each column it counts 1 flag
    // byte plus fixedSize, or 4 plus the declared length. For example, INTEGER plus VARCHAR of 20
    // bytes gives (1+4)+(1+4+20)=30. A blob column counts its id's length; readBlobs() adds the
    // contents.
    std::size_t fixedRowBytes = 0;
    bool hasBlobs = false;
    bool hasNoneText = false;
    bool hasDeclaredText = false;
};

DescribedResult prepare(Attachment& attachment, Transaction& transaction, const QString& sql)
{
    fb::Status status;
    DescribedResult result;
    // The SQL is converted to the connection's bytes before prepare.
    const QByteArray text = attachment.text().statement(sql);
    result.statement.reset(attachment.get()->prepare(
        &status, transaction.get(), unsigned(text.size()), text.constData(),
        unsigned(attachment.dialect()), Firebird::IStatement::PREPARE_PREFETCH_METADATA));
    result.metadata.reset(result.statement->getOutputMetadata(&status));
    const unsigned count = result.metadata->getCount(&status);
    result.layouts.resize(count);
    for (unsigned i = 0; i < count; ++i) {
        const Column& column =
            result.columns.emplace_back(describe(result.metadata.get(), i, result.layouts[i]));
        result.hasBlobs |= result.layouts[i].type == SQL_BLOB;
        const bool text = column.kind == ColumnKind::Text || column.kind == ColumnKind::TextBlob;
        result.hasNoneText |= text && column.noneCharset;
        result.hasDeclaredText |= text && !column.noneCharset;
        result.fixedRowBytes +=
            1 + (column.fixedSize ? column.fixedSize
                                  : sizeof(std::uint32_t) + result.layouts[i].length);
    }
    return result;
}

/// Reads every blob of the row in `message` into `blobs` before the row is written, so
/// that the row's room is known; returns the bytes they take.
std::size_t readBlobs(Attachment& attachment, Transaction& transaction,
                      const DescribedResult& result, const unsigned char* message,
                      std::vector<QByteArray>& blobs)
{
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < result.layouts.size(); ++i) {
        const FieldLayout& field = result.layouts[i];
        // A nonzero null indicator means NULL. For NULL blobs, `blobs[i]` keeps its old contents,
        // but writeRow() never reads them.
        const bool isNull = *reinterpret_cast<const short*>(message + field.nullOffset);
        if (field.type == SQL_BLOB && !isNull) {
            blobs[i] = readBlob(attachment, transaction, message + field.offset);
            bytes += std::size_t(blobs[i].size());
        }
    }
    return bytes;
}

void writeRow(RecordSet::RowWriter row, const DescribedResult& result, const unsigned char* message,
              const std::vector<QByteArray>& blobs)
{
    // The checks run in order: NULL, fixed width, VARYING, padded CHAR, then blob. The cells are
    // written in column order, which is what cell() walks.
    for (std::size_t i = 0; i < result.layouts.size(); ++i) {
        const FieldLayout& field = result.layouts[i];
        const unsigned fixedSize = result.columns[i].fixedSize;
        const unsigned char* at = message + field.offset;
        if (*reinterpret_cast<const short*>(message + field.nullOffset)) {
            row.putNull();
        } else if (fixedSize) {
            row.putFixed(at, fixedSize);
        } else if (field.type == SQL_VARYING) {
            const QByteArrayView value = fb::varyingAt(at);
            row.putVariable(value.data(), std::uint32_t(value.size()));
        } else if (field.type == SQL_TEXT) {
            // The length is in bytes: "ab" in CHAR(5) arrives as "ab   " and is stored as 2 bytes.
            std::uint32_t size = field.length;
            while (field.trimBlanks && size > 0 && at[size - 1] == ' ')
                --size;
            row.putVariable(at, size);
        } else {
            row.putVariable(blobs[i].constData(), std::uint32_t(blobs[i].size()));
        }
    }
    row.finish();
}

/// The fetch loop of fetchAll() and fetchInBatches(); `batches` is empty for the former.
RecordSet fetch(Attachment& attachment, Transaction& transaction, const QString& sql,
                const QString& noneCharset, std::chrono::milliseconds interval,
                std::chrono::milliseconds longestInterval,
                const std::function<void(RecordSet)>* batches)
{
    // A long list is no silence: every row counts as an answer.
    const auto watch = attachment.watch();
    return fb::guarded([&] {
        fb::Status status;
        const DescribedResult result = prepare(attachment, transaction, sql);
        // The server's tables of the sets the text is in, read once per attachment.
        ServerText& text = attachment.text();
        // A codec is fetched only when some column needs it, so a result without text makes no
        // lookup for it.
        const auto codecFor = [&](bool needed, const QString& charset) {
            return needed ? text.codec(attachment.get(), transaction.get(), charset) : TextCodec();
        };
        RecordSet records(
            result.columns, codecFor(result.hasDeclaredText, text.charset()),
            codecFor(result.hasNoneText, noneCharset.isEmpty() ? text.charset() : noneCharset));

        // The cursor uses the statement's own output metadata, so the message matches `layouts`.
        fb::Ref<Firebird::IResultSet> cursor(result.statement->openCursor(
            &status, transaction.get(), nullptr, nullptr, result.metadata.get(), 0));
        std::vector<unsigned char> message(result.metadata->getMessageLength(&status));
        std::vector<QByteArray> blobs(result.columns.size());
        // The clock is read once every so many rows only: the loop is the list's hot path.
        constexpr unsigned kRowsBetweenLooks = 64;
        unsigned sinceLook = 0;
        // Set to now, so the first look (row 64) hands over at once. The batch holds rows 1–63,
        // because row 64 is appended after the look. With intervals of 100 and 1600 ms, later
        // batches come 100, 200, 400, 800, 1600, 1600… ms apart.
        auto nextHandOff = std::chrono::steady_clock::now();
        while (cursor->fetchNext(&status, message.data()) == Firebird::IStatus::RESULT_OK) {
            attachment.answered();
            if (++sinceLook == kRowsBetweenLooks) {
                sinceLook = 0;
                // Rows already fetched ahead are read without asking the server, so a
                // cancel it had nothing to stop for is heard here.
                if (attachment.cancelRequested())
                    throw fb::cancelledError();
                const auto now = std::chrono::steady_clock::now();
                if (batches && now >= nextHandOff) {
                    (*batches)(records.takeRows());
                    nextHandOff = now + interval;
                    interval = std::min(2 * interval, longestInterval);
                }
            }
            std::size_t rowBytes = result.fixedRowBytes;
            if (result.hasBlobs)
                rowBytes += readBlobs(attachment, transaction, result, message.data(), blobs);
            writeRow(records.appendRow(rowBytes), result, message.data(), blobs);
        }
        cursor->close(&status); // releases the interface on success
        (void)cursor.release();
        // The rest, possibly none, goes out as the last batch; fetchInBatches() discards the empty
        // set returned.
        if (batches) {
            (*batches)(records.takeRows());
            return RecordSet();
        }
        return records;
    });
}

} // namespace

RecordSet fetchAll(Attachment& attachment, Transaction& transaction, const QString& sql,
                   const QString& noneCharset)
{
    return fetch(attachment, transaction, sql, noneCharset, {}, {}, nullptr);
}

void fetchInBatches(Attachment& attachment, Transaction& transaction, const QString& sql,
                    const QString& noneCharset, std::chrono::milliseconds firstInterval,
                    std::chrono::milliseconds longestInterval,
                    const std::function<void(RecordSet)>& handOff)
{
    // Passing handOff's address turns on batching inside fetch().
    fetch(attachment, transaction, sql, noneCharset, firstInterval, longestInterval, &handOff);
}

} // namespace db

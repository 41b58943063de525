// The rows of one query result held in memory compactly: each row is one run of
// bytes in a shared arena, decoded only when a cell is read.
#pragma once

#include "db/TextCodec.h"

#include <QString>
#include <QVariant>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace db {

class Attachment;
class Transaction;

enum class ColumnKind
{
    Text,    // CHAR and VARCHAR in the connection's character set
    Binary,  // CHAR and VARCHAR in OCTETS
    Integer, // SMALLINT, INTEGER, BIGINT, NUMERIC and DECIMAL (see scale)
    Float,
    Double,
    Date,
    Time,
    Timestamp,
    Boolean,
    TextBlob,
    BinaryBlob,
    Other // a type this build cannot show; read and kept, shown empty
};

struct Column
{
    QString name;
    ColumnKind kind = ColumnKind::Other;
    int scale = 0;          // negative for NUMERIC/DECIMAL digits after the point
    unsigned fixedSize = 0; // bytes kept for fixed-width kinds; 0 for variable ones
    /// Text of character set NONE: bytes the server passes on as stored, in whatever
    /// encoding the application that wrote them used.
    bool noneCharset = false;
};

/// Every row and column of a result, in the order the database returned them. Text
/// is kept in the connection's bytes and decoded per cell, so a million rows cost
/// their bytes plus one pointer each.
///
/// Text of a declared character set arrives converted to the connection's and is
/// decoded with it. Text of character set NONE arrives as stored; it is decoded with
/// the codec for NONE text.
class RecordSet
{
public:
    RecordSet() = default;
    RecordSet(std::vector<Column> columns, TextCodec codec, TextCodec noneCodec);

    const std::vector<Column>& columns() const { return m_columns; }
    /// Index of the column named `name` without regard to letter case, or -1.
    int columnIndex(const QString& name) const;
    qsizetype rowCount() const { return static_cast<qsizetype>(m_rows.size()); }

    /// The cell as a QVariant: QString for text and scaled numbers, qint64, double,
    /// QDate, QTime, QDateTime, bool, QByteArray for binary data; null when NULL.
    QVariant value(qsizetype row, int column) const;
    /// The first `maxLength` UTF-16 units of a text cell (a surrogate pair is never
    /// split), decoding only the bytes they need; `*whole` tells whether that is all
    /// of it. Other kinds of cell come whole, as value() gives them.
    QVariant valuePrefix(qsizetype row, int column, qsizetype maxLength, bool* whole) const;

    /// Builds rows in place: begin, put one value per column in order, end.
    class RowWriter;
    RowWriter appendRow(std::size_t maxBytes);

    /// Moves the rows appended so far into a set of their own (same columns and
    /// codecs), which shares the memory they live in; rows appended here later go on
    /// after them. Lets a reader hand rows over while it goes on reading.
    RecordSet takeRows();
    /// Appends the rows of `more`, taken with takeRows() from a set of the same statement.
    void append(RecordSet&& more);

private:
    const unsigned char* cell(qsizetype row, int column) const;
    unsigned char* reserve(std::size_t bytes);

    std::vector<Column> m_columns;
    TextCodec m_codec;
    TextCodec m_noneCodec;
    /// Shared only between the sets that takeRows() and append() link.
    std::vector<std::shared_ptr<unsigned char[]>> m_chunks;
    std::size_t m_chunkSize = 0;
    std::size_t m_chunkUsed = 0;
    std::vector<const unsigned char*> m_rows;
};

class RecordSet::RowWriter
{
public:
    void putNull() { *m_at++ = 0; }
    void putFixed(const void* bytes, std::size_t size);
    void putVariable(const void* bytes, std::uint32_t size);
    /// Gives back the part of the reservation the row did not use.
    void finish();

private:
    friend class RecordSet;
    RowWriter(RecordSet& set, unsigned char* start) : m_set(set), m_start(start), m_at(start) {}

    RecordSet& m_set;
    unsigned char* m_start;
    unsigned char* m_at;
};

/// Runs `sql` (no parameters) in `transaction` and reads every row into memory;
/// blobs are fetched whole. Text of character set NONE is read as the server reads
/// bytes of `noneCharset` (a set's own name; empty: the connection's), with the table
/// the server hands over once per attachment and set. Throws db::Error with fbclient's
/// text.
RecordSet fetchAll(Attachment& attachment, Transaction& transaction, const QString& sql,
                   const QString& noneCharset = {});

/// As fetchAll(), handing the rows to `handOff` in batches while they arrive (see
/// RecordSet::takeRows()): the first as soon as the first rows are in, the next after
/// `firstInterval`, then at intervals that double up to `longestInterval` (a long list
/// costs its taker few batches), the last (perhaps empty) once the result has ended. Runs
/// `handOff` on the calling thread.
void fetchInBatches(Attachment& attachment, Transaction& transaction, const QString& sql,
                    const QString& noneCharset, std::chrono::milliseconds firstInterval,
                    std::chrono::milliseconds longestInterval,
                    const std::function<void(RecordSet)>& handOff);

} // namespace db

// The in-memory list: reading its rows, at once or in batches on another thread.
#include "db/SimpleDataSet.h"

#include "db/Attachment.h"

namespace db {

// The list owns its connection as a Qt child, created under the fixed name "Connection"; the
// component name goes to this object's name.
SimpleDataSet::SimpleDataSet(const QString& componentName, ConnectionSettings connectionSettings,
                             QObject* parent)
    : QObject(parent),
      m_connection(QStringLiteral("Connection"), std::move(connectionSettings), this)
{
    setObjectName(componentName);
}

void SimpleDataSet::setCommandText(const QString& sql)
{
    // Only a changed text closes the list, so rows on show always belong to the current statement;
    // the new one runs at the next open or reading.
    if (sql == m_commandText)
        return;
    close();
    m_commandText = sql;
}

void SimpleDataSet::setNoneTextCharSet(const QString& firebirdCharset)
{
    // Blank text clears the setting; a name firebirdCharsetName() rejects throws before
    // assignment, keeping the old value.
    m_noneTextCharSet =
        firebirdCharset.trimmed().isEmpty() ? QString() : firebirdCharsetName(firebirdCharset);
}

void SimpleDataSet::open()
{
    try {
        // The transaction is committed before the rows are swapped in, so a throw anywhere leaves
        // the shown rows untouched; the connection is told the failure's code before it
        // propagates.
        Attachment& attachment = m_connection.attachment();
        Transaction transaction(attachment, m_connection.transactionOptions());
        RecordSet records = fetchAll(attachment, transaction, m_commandText, m_noneTextCharSet);
        transaction.commit();
        replaceRows(std::move(records));
    } catch (const Error& e) {
        m_connection.noteFailure(e.gdsCode());
        throw;
    }
}

void SimpleDataSet::close()
{
    // Closing a closed list emits nothing.
    if (!m_active)
        return;
    emit aboutToReset();
    m_records = RecordSet();
    m_active = false;
    emit reset();
}

namespace {
/// How often rows read so far are handed to the list while a reading goes on: soon
/// after the first screenful, then ever less often, so that the grid visibly fills and
/// taking the rows costs next to nothing.
constexpr std::chrono::milliseconds kFirstBatchInterval{100};
constexpr std::chrono::milliseconds kLongestBatchInterval{1600};
} // namespace

void SimpleDataSet::beginReading()
{
    // A new reading number makes batches still queued from an earlier reading fail the check in
    // takeBatch().
    ++m_reading;
    m_readingShown = false;
    m_beforeReading.reset();
}

void SimpleDataSet::readInBatches()
{
    // Reading number and character set are taken once, at the start, on the calling thread.
    const int reading = m_reading;
    const QString noneCharSet = m_noneTextCharSet;
    try {
        Attachment& attachment = m_connection.attachment();
        Transaction transaction(attachment, m_connection.transactionOptions());
        fetchInBatches(attachment, transaction, m_commandText, noneCharSet, kFirstBatchInterval,
                       kLongestBatchInterval, [&](RecordSet batch) {
                           // Each batch travels in a shared_ptr inside a queued call, so
                           // takeBatch() runs on this object's thread.
                           auto shared = std::make_shared<RecordSet>(std::move(batch));
                           QMetaObject::invokeMethod(
                               this,
                               [this, reading, shared] { takeBatch(reading, std::move(*shared)); },
                               Qt::QueuedConnection);
                       });
        transaction.commit();
    } catch (const Error& e) {
        m_connection.noteFailure(e.gdsCode());
        throw;
    }
}

void SimpleDataSet::takeBatch(int reading, RecordSet batch)
{
    if (reading != m_reading)
        return;
    // The first batch, even an empty one, replaces all rows; a refresh keeps the replaced rows for
    // endReading().
    if (!m_readingShown) {
        m_readingShown = true;
        RecordSet previous;
        const bool wasActive = active();
        replaceRows(std::move(batch), &previous);
        if (wasActive)
            m_beforeReading.emplace(std::move(previous));
        return;
    }
    if (batch.rowCount() == 0)
        return;
    const qsizetype first = m_records.rowCount();
    // With 10 rows and a batch of 5, first is 10 and last is 14.
    const qsizetype last = first + batch.rowCount() - 1;
    emit rowsAboutToBeAppended(first, last);
    m_records.append(std::move(batch));
    emit rowsAppended(first, last);
}

void SimpleDataSet::endReading(bool succeeded)
{
    ++m_reading; // batches still queued belong to no reading now
    std::optional<RecordSet> before = std::move(m_beforeReading);
    m_beforeReading.reset();
    if (succeeded)
        return;
    // A failed refresh restores the earlier rows; a failed first opening that already showed rows
    // closes again.
    if (before)
        replaceRows(std::move(*before));
    else if (m_readingShown)
        close();
}

void SimpleDataSet::replaceRows(RecordSet records, RecordSet* previous)
{
    emit aboutToReset();
    if (previous)
        *previous = std::move(m_records);
    m_records = std::move(records);
    m_active = true;
    emit reset();
}

} // namespace db

// The in-memory list: its own connection, the statement that fills it and the rows it read.
#pragma once

#include "db/RecordSet.h"
#include "db/SqlConnection.h"

#include <QObject>
#include <optional>

namespace db {

/// Rows are read whole when the list opens; afterwards everything is memory.
///
/// Every change of the rows is announced before and after it happens, so that a Qt
/// model on top can bracket it exactly.
class SimpleDataSet : public QObject
{
    Q_OBJECT
public:
    SimpleDataSet(const QString& componentName, ConnectionSettings connectionSettings,
                  QObject* parent = nullptr);

    /// The list's own connection, never shared with any other component.
    SqlConnection& connection() { return m_connection; }
    void setCommandText(const QString& sql);
    /// The character set, by any name Firebird knows ("ISO8859_1", "latin1", "SJIS_0208"),
    /// that text of character set NONE was written in; empty reads it as the list
    /// connection's own. Takes effect at the next reading of the rows; throws db::Error
    /// for a name that is no character set (see firebirdCharsetName()).
    void setNoneTextCharSet(const QString& firebirdCharset);

    bool active() const { return m_active; }
    /// Runs the command on the connection (opening it if closed) and reads all rows,
    /// here and now, anew when the list is open. On failure the list stays as it was.
    void open();
    void close();

    // Opening and refreshing with the rows shown as they arrive, read on another thread
    // while this one keeps showing the list. On this thread: beginReading(); on the
    // reading thread: readInBatches(); back here, once that has returned and the events
    // it queued have run: endReading().

    /// Starts a reading: from now on the batches of readInBatches() replace the rows,
    /// the first batch all of them, the next ones appended.
    void beginReading();
    /// Runs the command and reads every row, queueing the rows to this object's thread
    /// in batches as they arrive. Touches nothing the list shows: callable from another
    /// thread. Throws db::Error with fbclient's text.
    void readInBatches();
    /// Ends the reading. When it failed, the list is as it was before it: closed, or
    /// the rows of before a refresh; batches still queued are dropped either way.
    void endReading(bool succeeded);

    /// The rows read; none while the list is closed.
    const RecordSet& records() const { return m_records; }

signals:
    /// The rows are replaced, or the list opens or closes.
    void aboutToReset();
    void reset();
    /// Rows `first` to `last` (inclusive) arrive at the end, from a reading.
    void rowsAboutToBeAppended(qsizetype first, qsizetype last);
    void rowsAppended(qsizetype first, qsizetype last);

private:
    void takeBatch(int reading, RecordSet batch);
    /// Keeps the rows it replaces in `previous` when given.
    void replaceRows(RecordSet records, RecordSet* previous = nullptr);

    SqlConnection m_connection;
    QString m_commandText;
    QString m_noneTextCharSet;
    RecordSet m_records;
    bool m_active = false;

    /// The reading under way; batches of an earlier one are dropped.
    int m_reading = 0;
    bool m_readingShown = false; // the reading's first batch has replaced the rows
    /// The rows before a refresh, until the refresh has ended.
    std::optional<RecordSet> m_beforeReading;
};

} // namespace db

// Links the list to the controls that show it, and holds the grid's edits on its rows.
#pragma once

#include "db/SimpleDataSet.h"

#include <QObject>
#include <QVariant>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

/// What a row holds against what was read. Deleted rows leave the list and are only
/// counted, since nothing ever sends them anywhere.
enum class RowState : std::uint8_t
{
    Unchanged,
    Modified,
    Inserted
};

enum class DataSetState
{
    Inactive,
    Browse,
    Edit,
    Insert
};

/// The grid and the navigator reach the list only through this link: the rows as the
/// list read them, with the grid's edits over them, and the current row. The grid may
/// change, insert and delete rows here; none of it reaches the database, and while any
/// of it exists refresh() refuses to run, as re-reading would lose it.
///
/// Every change of the rows is announced before and after it happens, so that a Qt
/// model on top can bracket it exactly. Whatever is announced, every row counted then
/// can be read: a row about to go still holds its values, a row gone has left no trace.
class DataSource : public QObject
{
    Q_OBJECT
public:
    DataSource(const QString& componentName, db::SimpleDataSet* dataSet, QObject* parent = nullptr);

    db::SimpleDataSet* dataSet() const { return m_dataSet; }
    const std::vector<db::Column>& columns() const { return m_dataSet->records().columns(); }
    /// Typing into a cell starts editing its row without an explicit edit command.
    bool autoEdit() const { return m_autoEdit; }
    void setAutoEdit(bool on) { m_autoEdit = on; }

    bool active() const { return m_dataSet->active(); }
    /// Stores or drops a pending row edit, refuses while changes exist, then reads the
    /// rows anew through `read` (the list's own open() when none) and keeps the
    /// current position where it can, also when the reading fails.
    void refresh(const std::function<void()>& read = {});

    DataSetState state() const { return m_state; }
    qsizetype recordCount() const { return qsizetype(m_rows.size()); }
    /// -1 when the list is closed or empty.
    qsizetype currentRow() const { return m_current; }
    /// Posts a pending edit before it leaves the row, as the grid expects.
    void moveTo(qsizetype row);
    void first() { moveTo(0); }
    void prior() { moveTo(m_current - 1); }
    void next() { moveTo(m_current + 1); }
    void last() { moveTo(recordCount() - 1); }

    /// The list's value of `column` (a column of the list, not of the grid) in `row`,
    /// edits included.
    QVariant value(qsizetype row, int column) const;
    /// value() cut to `maxLength` UTF-16 units, as db::SimpleDataSet::valuePrefix().
    QVariant valuePrefix(qsizetype row, int column, qsizetype maxLength, bool* whole) const;
    RowState rowState(qsizetype row) const { return m_rows[std::size_t(row)].state; }

    /// Changes one cell of `row`, making it current and entering edit first. Returns
    /// false when the value does not fit the column's type. What a value (usually the
    /// text typed into a cell) becomes, by the column's kind; blanks around it do not
    /// count, and an empty text is NULL except for text columns:
    ///   Text, TextBlob   the text as it is (QString)
    ///   Integer          a whole number (qint64); with a scale, a decimal of at most
    ///                    that many places, held as text with exactly that many
    ///   Float, Double    a number (double); a FLOAT's rounded to float first
    ///   Date             yyyy-MM-dd (QDate)
    ///   Time             HH:mm[:ss[.zzz]] (QTime)
    ///   Timestamp        yyyy-MM-dd[ HH:mm[:ss[.zzz]]] (QDateTime)
    ///   Boolean          true/false or 1/0, in any letter case (bool)
    /// Binary kinds and types this build cannot show take no value.
    bool setValue(qsizetype row, int column, const QVariant& value);
    /// Inserts an empty row before the current one (or appends) and starts editing it.
    void insert();
    void append();
    /// Keeps the pending edit in memory when it changed anything, else drops it.
    void post();
    /// Drops the pending edit; a row being inserted goes away.
    void cancel();
    void deleteCurrent();
    /// Whether the pending edit of the current row has changed anything yet.
    bool modified() const { return m_pending && m_pending->changed; }
    bool hasChanges() const { return m_changedRows > 0 || m_deletedRows > 0; }

signals:
    void aboutToReset();
    void reset();
    /// Rows `first` to `last` (inclusive): a new row, or rows arriving from a reading.
    void rowsAboutToBeInserted(qsizetype first, qsizetype last);
    void rowsInserted(qsizetype first, qsizetype last);
    void rowAboutToBeRemoved(qsizetype row);
    void rowRemoved(qsizetype row);
    void rowChanged(qsizetype row);
    void currentRowChanged(qsizetype current);
    void stateChanged();

private:
    struct RowRef
    {
        std::uint32_t id; // the list's row; past its rows, an inserted row
        RowState state;
    };
    struct PendingEdit
    {
        std::vector<QVariant> values;
        bool changed = false;
    };

    void requireActive() const;
    bool isCell(qsizetype row, int column) const;
    void takeRows();
    void takeAppendedRows(qsizetype first, qsizetype last);
    void setCurrent(qsizetype row);
    void setState(DataSetState state);
    void insertAt(qsizetype row);
    void removeRow(qsizetype row);
    std::vector<QVariant> rowValues(qsizetype row) const;
    std::optional<QVariant> convert(int column, const QVariant& value) const;

    db::SimpleDataSet* m_dataSet;
    bool m_autoEdit = true;
    std::vector<RowRef> m_rows;
    /// Values of modified and inserted rows, by row id.
    std::unordered_map<std::uint32_t, std::vector<QVariant>> m_changedValues;
    std::uint32_t m_nextInsertedId = 0;
    std::optional<PendingEdit> m_pending; // on the current row while editing
    qsizetype m_current = -1;
    qsizetype m_changedRows = 0;
    qsizetype m_deletedRows = 0;
    DataSetState m_state = DataSetState::Inactive;
    bool m_removing = false; // between announcing a row's removal and its end
};

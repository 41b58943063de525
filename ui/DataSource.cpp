// The link between the list and its controls: the grid's edits over the rows read.
#include "ui/DataSource.h"

#include "db/Error.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QTime>

using db::ColumnKind;

// Data set signals are turned into positions among the listed rows: appended records are shown
// after the last listed row, so with 10 rows listed, records 20 to 24 arriving become rows 10 to
// 14, inserted rows included.
DataSource::DataSource(const QString& componentName, db::SimpleDataSet* dataSet, QObject* parent)
    : QObject(parent), m_dataSet(dataSet)
{
    setObjectName(componentName);
    connect(dataSet, &db::SimpleDataSet::aboutToReset, this, &DataSource::aboutToReset);
    connect(dataSet, &db::SimpleDataSet::reset, this, &DataSource::takeRows);
    connect(dataSet, &db::SimpleDataSet::rowsAboutToBeAppended, this,
            [this](qsizetype first, qsizetype last) {
                emit rowsAboutToBeInserted(recordCount(), recordCount() + last - first);
            });
    connect(dataSet, &db::SimpleDataSet::rowsAppended, this, &DataSource::takeAppendedRows);
}

bool DataSource::isCell(qsizetype row, int column) const
{
    return row >= 0 && row < recordCount() && column >= 0 && column < int(columns().size());
}

void DataSource::requireActive() const
{
    if (!active())
        throw db::ComponentError(
            m_dataSet->objectName(),
            QStringLiteral("データセットは閉じているため, この操作は実行できません"));
}

// Rebuilds the list from the records just read: each row refers to its record by index and is
// unchanged, and every pending edit, stored change and count is dropped.
void DataSource::takeRows()
{
    m_rows.clear();
    m_rows.reserve(std::size_t(m_dataSet->records().rowCount()));
    for (qsizetype i = 0; i < m_dataSet->records().rowCount(); ++i)
        m_rows.push_back(RowRef{std::uint32_t(i), RowState::Unchanged});
    // Rows inserted from now on get ids past the last record, so they never share an id with a
    // record in m_changedValues.
    m_nextInsertedId = std::uint32_t(m_dataSet->records().rowCount());
    m_changedValues.clear();
    m_pending.reset();
    m_changedRows = m_deletedRows = 0;
    m_current = m_rows.empty() ? -1 : 0;
    m_state = active() ? DataSetState::Browse : DataSetState::Inactive;
    // reset goes out before stateChanged and currentRowChanged, so that listeners meet the new row
    // count first.
    emit reset();
    emit stateChanged();
    emit currentRowChanged(m_current);
}

void DataSource::takeAppendedRows(qsizetype first, qsizetype last)
{
    // Taken before the rows are added, it is where they appear, matching the positions announced
    // by rowsAboutToBeAppended.
    const qsizetype firstShown = recordCount();
    for (qsizetype i = first; i <= last; ++i)
        m_rows.push_back(RowRef{std::uint32_t(i), RowState::Unchanged});
    m_nextInsertedId = std::uint32_t(m_dataSet->records().rowCount());
    emit rowsInserted(firstShown, recordCount() - 1);
    // A list that was empty gets its first row as current.
    if (m_current < 0)
        setCurrent(0);
}

void DataSource::refresh(const std::function<void()>& read)
{
    requireActive();
    // A touched edit is posted and an untouched one dropped, which for a new row removes it.
    if (m_pending)
        m_pending->changed ? post() : cancel();
    if (hasChanges())
        throw db::ComponentError(
            m_dataSet->objectName(),
            QStringLiteral("最新のデータを取得する前に変更データを更新しなければなりません。"));
    // A reading puts the current row on the first; a failed one restores the old rows.
    const auto keepPosition = qScopeGuard([this, position = m_current] { moveTo(position); });
    read ? read() : m_dataSet->open();
}

void DataSource::setState(DataSetState state)
{
    if (state == m_state)
        return;
    m_state = state;
    emit stateChanged();
}

void DataSource::setCurrent(qsizetype row)
{
    if (row == m_current)
        return;
    m_current = row;
    emit currentRowChanged(m_current);
}

void DataSource::moveTo(qsizetype row)
{
    // m_removing is set while removeRow runs, so a view moving its own current row then cannot
    // post or move the list's.
    if (!active() || m_rows.empty() || m_removing)
        return;
    // A row beyond the list goes to the last, so 15 with 10 rows gives 9.
    row = std::clamp<qsizetype>(row, 0, recordCount() - 1);
    if (row == m_current)
        return;
    // Posting an untouched new row removes it; with the new row at 3 and 7 asked for, the old row
    // 7 is then at 6.
    if (m_pending) {
        // An untouched new row vanishes when left, which moves the rows below it up.
        const bool dropsRowAbove =
            m_state == DataSetState::Insert && !m_pending->changed && m_current < row;
        post();
        if (dropsRowAbove)
            --row;
    }
    setCurrent(row);
}

QVariant DataSource::value(qsizetype row, int column) const
{
    if (!isCell(row, column))
        return {};
    // The current row's pending edit comes first, then stored changes by row id, then the record.
    if (m_pending && row == m_current)
        return m_pending->values[std::size_t(column)];
    const RowRef& ref = m_rows[std::size_t(row)];
    if (ref.state != RowState::Unchanged)
        return m_changedValues.at(ref.id)[std::size_t(column)];
    return m_dataSet->records().value(ref.id, column);
}

QVariant DataSource::valuePrefix(qsizetype row, int column, qsizetype maxLength, bool* whole) const
{
    *whole = true;
    if (!isCell(row, column))
        return {};
    const RowRef& ref = m_rows[std::size_t(row)];
    // Only rows read and unchanged can leave the cutting to the records; others are cut here from
    // their whole value.
    if (ref.state == RowState::Unchanged && !(m_pending && row == m_current))
        return m_dataSet->records().valuePrefix(ref.id, column, maxLength, whole);
    QVariant held = value(row, column);
    if (held.typeId() != QMetaType::QString || held.toString().size() <= maxLength)
        return held;
    *whole = false;
    const QString text = held.toString();
    // A cut is never made inside a surrogate pair: with maxLength 5 and a high surrogate at index
    // 4, four characters are kept.
    const qsizetype cut =
        maxLength > 0 && text.at(maxLength - 1).isHighSurrogate() ? maxLength - 1 : maxLength;
    return text.left(cut);
}

std::vector<QVariant> DataSource::rowValues(qsizetype row) const
{
    // Goes through value(), so the current row's pending edit is included.
    std::vector<QVariant> values(columns().size());
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = value(row, int(i));
    return values;
}

namespace {

/// A decimal of at most `digits` places after the point, written with exactly that many.
std::optional<QString> scaledDecimal(const QString& text, int digits)
{
    // Needs digits before the point; "12.3" with two places gives "12.30", "12" gives "12.00", and
    // "12.345" or ".5" gives nothing.
    static const QRegularExpression decimal(QStringLiteral("^([-+]?\\d+)(?:\\.(\\d*))?$"));
    const QRegularExpressionMatch match = decimal.match(text);
    if (!match.hasMatch() || match.captured(2).size() > digits)
        return std::nullopt;
    return match.captured(1) + u'.' + match.captured(2).leftJustified(digits, u'0');
}

/// `value` when it is valid, else nothing.
template <class Value> std::optional<QVariant> ifValid(const Value& value)
{
    return value.isValid() ? std::optional<QVariant>(value) : std::nullopt;
}

} // namespace

// Returns nothing when the text is refused, and a null QVariant when the cell is to be set to
// NULL.
std::optional<QVariant> DataSource::convert(int column, const QVariant& value) const
{
    const db::Column& info = columns()[std::size_t(column)];
    const QString text = value.toString().trimmed();
    const bool isText = info.kind == ColumnKind::Text || info.kind == ColumnKind::TextBlob;
    // A blank entry clears any cell but a text one; text cells keep what was typed, spaces
    // included.
    if (value.isNull() || (!isText && text.isEmpty()))
        return QVariant();
    bool ok = false;
    switch (info.kind) {
    case ColumnKind::Text:
    case ColumnKind::TextBlob:
        return value.toString();
    case ColumnKind::Integer:
        if (info.scale == 0) {
            const qint64 number = text.toLongLong(&ok);
            return ok ? std::optional<QVariant>(number) : std::nullopt;
        } else {
            // The scale is negative for places after the point: -2 asks for two places, and the
            // value stays a string.
            const std::optional<QString> scaled = scaledDecimal(text, -info.scale);
            return scaled ? std::optional<QVariant>(*scaled) : std::nullopt;
        }
    case ColumnKind::Float: {
        // Parsed at float precision, then widened to double.
        const float number = text.toFloat(&ok);
        return ok ? std::optional<QVariant>(double(number)) : std::nullopt;
    }
    case ColumnKind::Double: {
        const double number = text.toDouble(&ok);
        return ok ? std::optional<QVariant>(number) : std::nullopt;
    }
    case ColumnKind::Date:
        return ifValid(QDate::fromString(text, Qt::ISODate));
    case ColumnKind::Time:
        return ifValid(QTime::fromString(text, Qt::ISODate));
    case ColumnKind::Timestamp:
        return ifValid(QDateTime::fromString(text, Qt::ISODate));
    case ColumnKind::Boolean:
        // Only true or 1 and false or 0 are taken, case aside for the words.
        if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || text == u'1')
            return QVariant(true);
        if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0 || text == u'0')
            return QVariant(false);
        return std::nullopt;
    case ColumnKind::Binary:
    case ColumnKind::BinaryBlob:
    case ColumnKind::Other:
        // Binary and other columns cannot be entered as text, so they are refused.
        break;
    }
    return std::nullopt;
}

bool DataSource::setValue(qsizetype row, int column, const QVariant& value)
{
    requireActive();
    if (!isCell(row, column))
        return false;
    const std::optional<QVariant> converted = convert(column, value);
    // A refused value changes nothing: no move, no edit started.
    if (!converted)
        return false;
    // Moving first posts any edit of another row, so only one row is ever pending.
    moveTo(row);
    if (!m_pending) {
        // The edit starts from the row's shown values, so unedited columns keep theirs.
        m_pending = PendingEdit{rowValues(m_current), false};
        setState(DataSetState::Edit);
    }
    m_pending->values[std::size_t(column)] = *converted;
    m_pending->changed = true;
    emit rowChanged(m_current);
    return true;
}

void DataSource::insertAt(qsizetype row)
{
    // Each inserted row takes the next unused id, so its values can be stored by id once posted.
    const std::uint32_t id = m_nextInsertedId++;
    emit rowsAboutToBeInserted(row, row);
    m_rows.insert(m_rows.begin() + row, RowRef{id, RowState::Inserted});
    m_current = row;
    // The new row starts all NULL and untouched; left without a change it vanishes again.
    m_pending = PendingEdit{std::vector<QVariant>(columns().size()), false};
    m_state = DataSetState::Insert;
    emit rowsInserted(row, row);
    emit stateChanged();
    emit currentRowChanged(m_current);
}

void DataSource::insert()
{
    requireActive();
    // Posting first may remove an untouched new row and move m_current; the new row then goes
    // where current lands, or at 0 on an empty list.
    post();
    insertAt(std::max<qsizetype>(m_current, 0));
}

void DataSource::append()
{
    requireActive();
    post();
    insertAt(recordCount());
}

void DataSource::post()
{
    if (!m_pending)
        return;
    // Posting an untouched edit is a cancel: an untouched new row is removed, an untouched edit of
    // an old row is dropped.
    if (!m_pending->changed) {
        cancel();
        return;
    }
    RowRef& ref = m_rows[std::size_t(m_current)];
    // A row counts as changed once: when it first leaves Unchanged, or when a new row is first
    // posted; further edits of it count nothing.
    if (ref.state == RowState::Unchanged) {
        ref.state = RowState::Modified;
        ++m_changedRows;
    } else if (m_state == DataSetState::Insert) {
        ++m_changedRows;
    }
    m_changedValues[ref.id] = std::move(m_pending->values);
    m_pending.reset();
    setState(DataSetState::Browse);
    emit rowChanged(m_current);
}

void DataSource::cancel()
{
    if (!m_pending)
        return;
    // A new row that is not kept is removed, not just left unedited.
    if (m_state == DataSetState::Insert) {
        removeRow(m_current);
        return;
    }
    m_pending.reset();
    setState(DataSetState::Browse);
    emit rowChanged(m_current);
}

void DataSource::deleteCurrent()
{
    requireActive();
    if (m_rows.empty())
        return;
    // Deleting a new row not yet posted only drops it, so it is not counted as deleted.
    if (m_state == DataSetState::Insert) {
        cancel();
        return;
    }
    removeRow(m_current);
}

void DataSource::removeRow(qsizetype row)
{
    // Whoever hears "about to be removed" may still read the row, pending edit and
    // all; whoever hears "removed" must find no trace of it. So everything about the
    // row goes in one step between the two. Meanwhile the view moves its own current
    // row off the doomed one; the list decides where it ends up afterwards.
    const DataSetState stateBefore = m_state;
    {
        const QScopedValueRollback removing(m_removing, true);
        emit rowAboutToBeRemoved(row);
        const RowRef ref = m_rows[std::size_t(row)];
        // The unposted new row was never counted as changed, so removing it takes nothing off
        // m_changedRows.
        const bool pendingInsert = row == m_current && m_state == DataSetState::Insert;
        if (ref.state != RowState::Unchanged && !pendingInsert)
            --m_changedRows;
        // Only rows read from the database count as deleted; a posted new row just disappears.
        if (ref.state != RowState::Inserted)
            ++m_deletedRows;
        m_changedValues.erase(ref.id);
        if (row == m_current) {
            m_pending.reset();
            m_state = DataSetState::Browse;
        }
        m_rows.erase(m_rows.begin() + row);
        // The row that moved into the removed one's place becomes current, or the new last row, or
        // none when the list is empty.
        m_current = m_rows.empty() ? -1 : std::min(row, recordCount() - 1);
        emit rowRemoved(row);
    }
    // Emitted after m_removing is restored, so listeners that move the current row are heard
    // again.
    if (m_state != stateBefore)
        emit stateChanged();
    emit currentRowChanged(m_current);
}

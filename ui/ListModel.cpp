// The grid's table model over the in-memory list: how each value is shown and edited.
#include "ui/ListModel.h"

#include "ui/DataSource.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QTime>

using db::ColumnKind;

namespace {

QString displayText(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::QByteArray:
        return QStringLiteral("(BLOB)");
    case QMetaType::QDate:
        return value.toDate().toString(Qt::ISODate);
    case QMetaType::QTime:
        return value.toTime().toString(Qt::ISODate);
    case QMetaType::QDateTime:
        return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    case QMetaType::Double:
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    default:
        return value.toString();
    }
}

/// A FLOAT is held as the double of its value: the fewest digits that read back as
/// the same float, not the double's seventeen.
QString floatText(double value)
{
    for (int digits = 6;; ++digits) {
        const QString text = QString::number(value, 'g', digits);
        if (float(text.toDouble()) == float(value) || digits >= 9)
            return text;
    }
}

/// The text a cell's editor opens with: every digit and fraction the list holds, in a
/// form DataSource::setValue reads back to the same value; NULL opens empty.
QString editText(const QVariant& value, ColumnKind kind)
{
    if (value.isNull())
        return {};
    switch (value.typeId()) {
    case QMetaType::Double:
        return kind == ColumnKind::Float
                   ? floatText(value.toDouble())
                   : QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QMetaType::QTime:
        return value.toTime().toString(QStringLiteral("HH:mm:ss.zzz"));
    case QMetaType::QDateTime:
        return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    default:
        return displayText(value);
    }
}

QString indicatorText(bool current, bool editing, bool inserting)
{
    if (!current)
        return {};
    if (inserting)
        return QStringLiteral("*");
    return editing ? QStringLiteral("I") : QStringLiteral("▶");
}

} // namespace

ListModel::ListModel(DataSource* source, std::vector<GridColumn> columns, QObject* parent)
    : QAbstractTableModel(parent), m_source(source), m_columns(std::move(columns))
{
    mapFields();
    connect(m_source, &DataSource::aboutToReset, this, [this] { beginResetModel(); });
    connect(m_source, &DataSource::reset, this, [this] {
        mapFields();
        m_indicatorRow = m_source->currentRow();
        endResetModel();
    });
    connect(
        m_source, &DataSource::rowsAboutToBeInserted, this,
        [this](qsizetype first, qsizetype last) { beginInsertRows({}, int(first), int(last)); });
    connect(m_source, &DataSource::rowsInserted, this, [this] { endInsertRows(); });
    connect(m_source, &DataSource::rowAboutToBeRemoved, this,
            [this](qsizetype row) { beginRemoveRows({}, int(row), int(row)); });
    connect(m_source, &DataSource::rowRemoved, this, [this] { endRemoveRows(); });
    connect(m_source, &DataSource::rowChanged, this, [this](qsizetype row) {
        emit dataChanged(index(int(row), 0), index(int(row), columnCount() - 1));
        emit headerDataChanged(Qt::Vertical, int(row), int(row));
    });
    connect(m_source, &DataSource::currentRowChanged, this, &ListModel::refreshIndicator);
    connect(m_source, &DataSource::stateChanged, this,
            [this] { refreshIndicator(m_source->currentRow()); });
}

void ListModel::mapFields()
{
    m_fieldOfColumn.clear();
    for (const GridColumn& column : m_columns)
        m_fieldOfColumn.push_back(m_source->dataSet()->records().columnIndex(column.fieldName));
}

void ListModel::refreshIndicator(qsizetype current)
{
    const qsizetype previous = m_indicatorRow;
    m_indicatorRow = current;
    const int rows = rowCount();
    for (const qsizetype row : {previous, current}) {
        if (row >= 0 && row < rows)
            emit headerDataChanged(Qt::Vertical, int(row), int(row));
    }
}

bool ListModel::isCell(const QModelIndex& index) const
{
    return index.isValid() && index.model() == this && index.row() < rowCount() &&
           index.column() < columnCount();
}

int ListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_source->recordCount());
}

int ListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

namespace {

/// Qt calls the model from its own frames, which an exception must never cross. The
/// list keeps itself readable at every notification, so this is a last line: the
/// cell shows nothing and the fault is reported where a developer looks.
template <class Read> auto readOrDefault(const char* what, Read&& read) noexcept
{
    try {
        return read();
    } catch (const std::exception& e) {
        qWarning("ListModel::%s: %s", what, e.what());
    }
    return decltype(read())();
}

} // namespace

QVariant ListModel::data(const QModelIndex& index, int role) const
{
    return readOrDefault("data", [&] { return readData(index, role); });
}

QVariant ListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    return readOrDefault("headerData", [&] { return readHeader(section, orientation, role); });
}

Qt::ItemFlags ListModel::flags(const QModelIndex& index) const
{
    return readOrDefault("flags", [&] { return readFlags(index); });
}

QVariant ListModel::readData(const QModelIndex& index, int role) const
{
    if (!isCell(index))
        return {};
    const int field = m_fieldOfColumn[std::size_t(index.column())];
    if (field < 0)
        return {};
    switch (role) {
    case Qt::DisplayRole: {
        bool whole = true;
        const QVariant value = m_source->valuePrefix(index.row(), field, kShownLength, &whole);
        if (!whole)
            return value.toString() + u'…';
        const auto kind = m_source->columns()[std::size_t(field)].kind;
        return kind == ColumnKind::Float && !value.isNull() ? floatText(value.toDouble())
                                                            : displayText(value);
    }
    case Qt::EditRole: {
        // Always text, so that every cell gets a line editor: Qt's editors for numbers
        // and times would round a double to two decimals and drop seconds.
        bool whole = true;
        const QVariant value = m_source->valuePrefix(index.row(), field, kEditableLength, &whole);
        if (!whole || value.typeId() == QMetaType::QByteArray)
            return {};
        return editText(value, m_source->columns()[std::size_t(field)].kind);
    }
    case Qt::TextAlignmentRole: {
        const auto kind = m_source->columns()[std::size_t(field)].kind;
        const bool numeric =
            kind == ColumnKind::Integer || kind == ColumnKind::Float || kind == ColumnKind::Double;
        return QVariant::fromValue(Qt::AlignVCenter | (numeric ? Qt::AlignRight : Qt::AlignLeft));
    }
    default:
        return {};
    }
}

QVariant ListModel::readHeader(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal) {
        if (section < 0 || section >= columnCount())
            return {};
        return m_columns[std::size_t(section)].title;
    }
    const DataSetState state = m_source->state();
    return indicatorText(section == m_indicatorRow, state == DataSetState::Edit,
                         state == DataSetState::Insert);
}

Qt::ItemFlags ListModel::readFlags(const QModelIndex& index) const
{
    if (!isCell(index))
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    const int field = m_fieldOfColumn[std::size_t(index.column())];
    if (field >= 0 && m_source->autoEdit()) {
        const auto kind = m_source->columns()[std::size_t(field)].kind;
        bool whole = true;
        if (kind == ColumnKind::Text || kind == ColumnKind::TextBlob)
            m_source->valuePrefix(index.row(), field, kEditableLength, &whole);
        if (whole && kind != ColumnKind::Binary && kind != ColumnKind::BinaryBlob &&
            kind != ColumnKind::Other)
            flags |= Qt::ItemIsEditable;
    }
    return flags;
}

bool ListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable) || !m_source->active())
        return false;
    // An editor left with the text it opened with changes nothing: the row stays as
    // read, and a NULL stays NULL rather than becoming an empty text or a zero.
    if (value.toString() == data(index, Qt::EditRole).toString())
        return true;
    return m_source->setValue(index.row(), m_fieldOfColumn[std::size_t(index.column())], value);
}

// The data grid over the list.
#include "ui/DBGrid.h"

#include "boxes/MessageBox.h"
#include "ui/DataSource.h"
#include "ui/HandlerBoundary.h"

#include <QHeaderView>
#include <QKeyEvent>

DBGrid::DBGrid(QWidget* parent) : QTableView(parent)
{
    // A title is not drawn in bold when its column holds the current cell.
    horizontalHeader()->setHighlightSections(false);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed);
    // A million rows must not be measured one by one.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    verticalHeader()->setMinimumWidth(12);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // Tab and Shift+Tab go on to the window's other controls, as from any control; the
    // arrow keys move between cells. Walking 10,000 rows cell by cell is no way out.
    setTabKeyNavigation(false);
}

void DBGrid::setDataSource(DataSource* source, std::vector<GridColumn> columns)
{
    m_source = source;
    m_model = new ListModel(source, std::move(columns), this);
    setModel(m_model);
    for (int i = 0; i < int(m_model->gridColumns().size()); ++i)
        setColumnWidth(i, m_model->gridColumns()[std::size_t(i)].width);

    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [source](const QModelIndex& current) {
                if (current.isValid())
                    source->moveTo(current.row());
            });
    connect(source, &DataSource::currentRowChanged, this, &DBGrid::followListRow);
    // A reset drops the view's current index; put it back on the list's current row.
    connect(m_model, &QAbstractItemModel::modelReset, this,
            [this, source] { followListRow(source->currentRow()); });
}

void DBGrid::followListRow(qsizetype row)
{
    if (row < 0 || row >= m_model->rowCount())
        return;
    const int column = std::max(currentIndex().column(), 0);
    if (currentIndex().row() != int(row))
        setCurrentIndex(m_model->index(int(row), column));
}

void DBGrid::commitOpenEditor()
{
    if (state() != QAbstractItemView::EditingState)
        return;
    QWidget* editor = indexWidget(currentIndex());
    if (!editor)
        editor = focusWidget() != this ? focusWidget() : nullptr;
    if (editor) {
        commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

void DBGrid::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint)
{
    // An editor's Tab asks for the next cell; like the grid's own Tab it leaves the grid.
    const bool tabbed = hint == QAbstractItemDelegate::EditNextItem ||
                        hint == QAbstractItemDelegate::EditPreviousItem;
    QTableView::closeEditor(editor, tabbed ? QAbstractItemDelegate::NoHint : hint);
    if (tabbed)
        focusNextPrevChild(hint == QAbstractItemDelegate::EditNextItem);
}

void DBGrid::keyPressEvent(QKeyEvent* event)
{
    if (!m_source || !m_source->active() || state() == QAbstractItemView::EditingState) {
        QTableView::keyPressEvent(event);
        return;
    }
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    const auto dataKey = [&](auto&& action) {
        runGuarded(action);
        event->accept();
    };
    switch (event->key()) {
    case Qt::Key_Insert:
        return dataKey([this] { m_source->insert(); });
    case Qt::Key_Delete:
        if (ctrl && m_source->recordCount() > 0) {
            return dataKey([this] {
                if (askConfirmation(QStringLiteral("レコードを削除しますか?")))
                    m_source->deleteCurrent();
            });
        }
        break;
    case Qt::Key_Escape:
        if (m_source->state() == DataSetState::Edit || m_source->state() == DataSetState::Insert)
            return dataKey([this] { m_source->cancel(); });
        break;
    case Qt::Key_Down:
        if (m_source->currentRow() == m_source->recordCount() - 1 && !ctrl) {
            // A new row nobody has typed into yet is not followed by another.
            if (m_source->state() != DataSetState::Insert || m_source->modified())
                return dataKey([this] { m_source->append(); });
        }
        break;
    default:
        break;
    }
    QTableView::keyPressEvent(event);
}

/*
 * Shows a step table as an editable grid in which grid row r is model row r - 1, because grid row
 * 0 is the horizontal header. Column 0 holds the step numbers at a fixed width. A delegate centres
 * and stripes every cell, and it fits each line-edit editor with a key filter that asks
 * StepTableModel which characters may go in. edit and closeEditor remember which cell an editor
 * belongs to, so editingDone can report that cell even after Tab has moved the current cell.
 * Column widths are either spread over the grid's width or held at a set width, and are applied
 * again on every resize. setStepTable must come first: until then the grid accessors return
 * nothing and the setters do nothing.
 */
#include "panel/StepGrid.h"

#include "sequencers/StepTableModel.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStyledItemDelegate>

namespace {

// The cell editor that lets only what a step value may hold through.
class CellEditorFilter : public QObject {
public:
    // The filter's parent is the line edit, so it is deleted together with its editor;
    // signedNumber says whether the column accepts a sign.
    CellEditorFilter(QObject* parent, bool signedNumber)
        : QObject(parent)
        , m_signed(signedNumber)
    {
    }
    // Returns true to swallow a key. Each printable key is judged against the text the editor
    // would hold once that key has replaced the selection.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        auto* edit = static_cast<QLineEdit*>(watched);
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->matches(QKeySequence::Copy) || key->matches(QKeySequence::Paste) || key->text().isEmpty())
            return false; // navigation, editing keys and clipboard keys pass
        // Only the first character of the key's text is judged.
        const QChar c = key->text().at(0);
        // These control characters reach the line edit unfiltered, so deleting, confirming and
        // leaving the cell keep working.
        if (c == QChar(8) || c == QChar(127) || c == QChar(13) || c == QChar(27) || c == QChar(9))
            return false;
        QString text = edit->text();
        // A typed character replaces the selection, so the selection is removed first: with "-5"
        // fully selected, typing '3' is judged against an empty text.
        if (edit->hasSelectedText())
            text.remove(edit->selectionStart(), edit->selectedText().size());
        // The cursor position is not passed on; StepTableModel::acceptsCharacter alone decides,
        // and a refused character is swallowed.
        return !StepTableModel::acceptsCharacter(c, text, m_signed);
    }

private:
    bool m_signed;
};

class CellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        // Only line-edit editors get the length limit, the alignment and the filter; any other
        // editor is returned as the base class made it.
        if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
            edit->setMaxLength(StepTableModel::MaxCellChars);
            edit->setAlignment(StepGrid::CellAlignment);
            // If the model is not a StepTableModel, the filter treats the column as unsigned.
            const auto* table = qobject_cast<const StepTableModel*>(index.model());
            edit->installEventFilter(new CellEditorFilter(edit, table && table->signedColumn(index.column())));
        }
        return editor;
    }

protected:
    // Every cell, filled or empty, typed or graded, is centred and striped.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        // Alignment and background are set after the base call, so they win over whatever the
        // model's roles supply.
        QStyledItemDelegate::initStyleOption(option, index);
        option->displayAlignment = StepGrid::CellAlignment;
        option->backgroundBrush = StepGrid::rowColor(index.row(), index.column());
    }
};

} // namespace

StepGrid::StepGrid(QWidget* parent)
    : QTableView(parent)
{
    verticalHeader()->hide();
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setStyleSheet(QStringLiteral("QHeaderView::section { background: rgb(206,206,206); }"));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setItemDelegate(new CellDelegate(this));
    // With AnyKeyPressed, typing into a selected cell opens its editor straight away.
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    // Right clicks emit customContextMenuRequested for the owner to handle, instead of showing a
    // built-in menu.
    setContextMenuPolicy(Qt::CustomContextMenu);
    setStyleSheet(QStringLiteral("QTableView { gridline-color: rgb(150,150,150); }"));
}

void StepGrid::setStepTable(StepTableModel* table)
{
    m_table = table;
    setModel(table);
    // setModel resets the header sections, so column 0's width is set again after it; the data
    // columns get their widths at the next resize.
    setColumnWidth(0, FixedColumnWidth);
}

// One more than the model's rows, for the heading row: an empty table gives 1, and so does having
// no table.
int StepGrid::gridRowCount() const { return (m_table ? m_table->rowCount() : 0) + 1; }

QString StepGrid::cell(int column, int row) const { return m_table ? m_table->cellText(column, row) : QString(); }

void StepGrid::setCell(int column, int row, const QString& text)
{
    // Grid row 1 is model row 0. The text goes through setData, so the model's cell rules apply
    // just as they do to typed edits.
    if (m_table)
        m_table->setData(m_table->index(row - 1, column), text);
}

void StepGrid::setCurrentGridRow(int row)
{
    // Only step rows 1 to gridRowCount() - 1 are accepted. The column is kept, but never below 1,
    // so with no current cell (column -1) the cursor lands in column 1 instead of on the step
    // numbers.
    if (m_table && row >= 1 && row < gridRowCount())
        setCurrentCell(row - 1, qMax(1, currentColumn()));
}

void StepGrid::setCurrentCell(int tableRow, int column)
{
    if (m_table)
        setCurrentIndex(m_table->index(tableRow, column));
}

bool StepGrid::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event)
{
    if (!QTableView::edit(index, trigger, event))
        return false;
    // Recorded only when an editor widget is actually open on the index.
    if (QWidget* editor = indexWidget(index)) {
        m_editing = index;
        m_editor = editor;
    }
    return true;
}

void StepGrid::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint)
{
    // An editor that edit did not record closes without emitting editingDone.
    const bool ours = editor && editor == m_editor;
    const QPersistentModelIndex edited = ours ? m_editing : QPersistentModelIndex();
    if (ours) {
        // Cleared before the base call: Tab can open the next cell's editor from inside it, and
        // that edit call writes new values here. The local copy keeps the cell that has just
        // finished.
        m_editing = QPersistentModelIndex();
        m_editor = nullptr;
    }
    // The data is committed by now; Tab may open the next cell's editor here.
    QTableView::closeEditor(editor, hint);
    // The persistent index follows row moves and becomes invalid if its row is removed, in which
    // case nothing is emitted.
    if (edited.isValid())
        emit editingDone(edited.row() + 1, edited.column());
}

void StepGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    // The base call runs first, so the fill happens after the view has taken the new current cell.
    QTableView::currentChanged(current, previous);
    // Row 1's empty time cell is filled as soon as the time column becomes current.
    if (m_table && current.isValid() && current.column() == m_table->timeColumn())
        m_table->fillFirstTimeCell();
}

void StepGrid::setRowHeightPx(int height)
{
    verticalHeader()->setDefaultSectionSize(height);
    // The minimum section size is lowered for small heights, so rows shorter than the default
    // minimum are allowed; the header gets the same height as a row.
    verticalHeader()->setMinimumSectionSize(qMin(height, 12));
    horizontalHeader()->setFixedHeight(height);
}

// For example, a 300-pixel viewport and 5 columns give (300 - 30) / 4 = 67 pixels per data column,
// and 2 pixels stay unused. Each data column gets at least 20 pixels, and with fewer than two
// columns the loop does nothing.
void StepGrid::spreadColumns()
{
    const int columns = model() ? model()->columnCount() : 0;
    // Before the grid is shown its viewport can be 0 wide, so the widget's own width stands in.
    const int available = viewport()->width() > 0 ? viewport()->width() : width();
    const int each = qMax(20, (available - FixedColumnWidth) / qMax(1, columns - 1));
    setColumnWidth(0, FixedColumnWidth);
    for (int c = 1; c < columns; ++c)
        setColumnWidth(c, each);
}

void StepGrid::setDataColumnWidth(int width)
{
    // The width is stored even in spread mode, so that turning spreading off takes effect at the
    // next resize.
    m_dataColumnWidth = width;
    if (m_spread)
        return;
    const int columns = model() ? model()->columnCount() : 0;
    for (int c = 1; c < columns; ++c)
        setColumnWidth(c, width);
    setColumnWidth(0, FixedColumnWidth);
}

void StepGrid::resizeEvent(QResizeEvent* event)
{
    QTableView::resizeEvent(event);
    // Spread widths depend on the viewport's width, so a resize has to lay the columns out again.
    if (m_spread)
        spreadColumns();
    else
        setDataColumnWidth(m_dataColumnWidth);
}

QColor StepGrid::rowColor(int tableRow, int column)
{
    // Odd step rows in the tooltip colour, even ones and the step numbers in grey.
    if (column == 0 || (tableRow + 1) % 2 == 0)
        return QColor(206, 206, 206);
    return QApplication::palette().color(QPalette::ToolTipBase);
}

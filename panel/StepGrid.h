#pragma once
#include <QPersistentModelIndex>
#include <QPointer>
#include <QTableView>

class StepTableModel;

// The view of a step table: row 0 of the table is the heading (the horizontal header
// here), so grid row r (from 1) is model row r - 1. Column 0 holds the step numbers and is
// fixed. Every cell is centred and striped, empty or not; the cell editor lets through
// only what the table's key filter accepts, at most nine characters.
class StepGrid : public QTableView {
    Q_OBJECT
public:
    explicit StepGrid(QWidget* parent = nullptr);
    using QTableView::edit;

    static constexpr int FixedColumnWidth = 30;
    static constexpr int DesignColumnWidth = 64; // the data columns' default width

    void setStepTable(StepTableModel* table);
    StepTableModel* stepTable() const { return m_table; }

    // Grid rows counted as the step tables count them: the heading row included.
    int gridRowCount() const;
    QString cell(int column, int row) const;
    // Writes a cell as an edit does: through the table's cell rules.
    void setCell(int column, int row, const QString& text);
    int currentGridRow() const { return currentIndex().isValid() ? currentIndex().row() + 1 : 0; }
    void setCurrentGridRow(int row);
    // The current cell by table row (from 0) and column.
    void setCurrentCell(int tableRow, int column);
    int currentRow() const { return currentIndex().row(); }
    int currentColumn() const { return currentIndex().column(); }
    void setRowHeightPx(int height);
    // Column 0 fixed width, the data columns share the rest in whole pixels.
    void spreadColumns();
    // Whether the data columns follow the grid's width (else they keep setDataColumnWidth's).
    void setSpreadColumns(bool spread) { m_spread = spread; }
    void setDataColumnWidth(int width);
    // What a cell looks like: striped rows, grey step numbers, centred text.
    static QColor rowColor(int tableRow, int column);
    static constexpr Qt::Alignment CellAlignment = Qt::AlignCenter;

signals:
    // An edit of a cell was completed: the edited cell (grid row from 1, column), which
    // need not be the current cell any more (Tab moves on first).
    void editingDone(int row, int column);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    StepTableModel* m_table = nullptr;
    // The cell being edited: Tab or a click moves the current cell before the edit ends.
    QPersistentModelIndex m_editing;
    QPointer<QWidget> m_editor;
    int m_dataColumnWidth = DesignColumnWidth;
    bool m_spread = true;
};

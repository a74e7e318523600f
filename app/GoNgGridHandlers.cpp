// Editing the GO/NG step table.
#include "app/TForm_Main.h"

#include "panel/StepGrid.h"
#include "sequencers/StepTableModel.h"

// The table applied the cell's rules as the edit was stored; the grid keeps the cell in view.
void TForm_Main::TeThemeStringGridGoNgEditingDone(int row, int column)
{
    TeThemeStringGridGoNg->scrollTo(m_goNgSteps->index(row - 1, column));
}

void TForm_Main::MenuItemGoNgAppendClick() { m_goNgSteps->appendStep(); }

// The new step takes the current row's place and becomes the current row.
void TForm_Main::MenuItemGoNgInsertClick()
{
    TeThemeStringGridGoNg->setCurrentGridRow(m_goNgSteps->insertStep(qMax(1, TeThemeStringGridGoNg->currentGridRow())));
}

// The last step stays: a table without steps cannot run.
void TForm_Main::MenuItemGoNgDeleteClick() { m_goNgSteps->removeStep(TeThemeStringGridGoNg->currentGridRow()); }

void TForm_Main::NumberGoNgSteps() { m_goNgSteps->numberSteps(); }

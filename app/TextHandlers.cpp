// The main window's words from the language file of the user's language.
#include "app/TForm_Main.h"

#include "app/TrendPlot.h"
#include "panel/StepGrid.h"
#include "sequencers/StepTableModel.h"
#include "settings/TLoadSource.h"

#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

// Fills the main window's texts from m_textSource by index. One index may serve several widgets;
// for example, 23 labels all three Run buttons. Missing texts are counted and reported once at the
// end.
void TForm_Main::ApplyMainWindowTexts()
{
    // Without a source every widget keeps its built-in text and nothing is reported.
    if (!m_textSource)
        return;
    // Counted per apply call, so index 23 missing from the file adds three, one for each Run
    // button.
    int missing = 0;
    // Assigns text index through setter, or keeps the built-in wording when the file lacks it.
    auto apply = [&](int index, const std::function<void(const QString&)>& setter) {
        if (m_textSource->hasText(index))
            setter(m_textSource->GetText(index));
        else
            ++missing;
    };
    // setText is generic, so it serves labels, buttons and actions alike through their own
    // setText.
    auto setText = [&](int index, auto* widget) { apply(index, [widget](const QString& t) { widget->setText(t); }); };
    auto setTitle = [&](int index, QGroupBox* box) { apply(index, [box](const QString& t) { box->setTitle(t); }); };
    auto setTab = [&](int index, int tab) { apply(index, [this, tab](const QString& t) { TeThemePageControl1->setTabText(tab, t); }); };
    // Column headings go to the grid's model, not to a widget.
    auto setHeading = [&](int index, StepGrid* grid, int column) {
        apply(index, [grid, column](const QString& t) { grid->stepTable()->setHeading(column, t); });
    };

    apply(0, [this](const QString& t) { setWindowTitle(t); });
    setText(1, tbConfig);
    setText(2, tbSave);
    setText(3, tbOpen);
    setText(4, tbHelp);
    // Newer than the original texts: a file without it is not short of texts.
    tbLogReadings->setText(text(190, QStringLiteral("Log readings")));
    // The action copies the button's text, whether that came from the file or from the default.
    actionLogReadings->setText(tbLogReadings->text());
    tbLogReadings->setToolTip(text(192, QStringLiteral("Writes every reading to a CSV file in the log folder")));
    apply(5, [this](const QString& t) { iPlotVoltage_Current->setTitle(t); });
    apply(6, [this](const QString& t) { iPlotVoltage_Current->yAxis->setLabel(t); });
    apply(7, [this](const QString& t) { iPlotVoltage_Current->xAxis->setLabel(t); });
    setText(8, TeThemeLabel4);
    setText(8, TeThemeLabel12);
    setText(9, TeThemeLabel3);
    setText(9, TeThemeLabel11);
    setText(10, TeThemeLabel5);
    setText(10, TeThemeLabel15);
    setText(11, TeThemeLabel6);
    setText(12, TeThemeLabel8);
    setText(13, TeThemeLabel9);
    setText(14, TeThemeLabel10);
    setText(15, StaticText16);
    setTab(16, 0);
    setTitle(17, TeThemeGroupBoxFastKey);
    setTitle(18, TeThemeGroupBox11);
    setText(19, StaticText22);
    setText(20, StaticText23);
    setText(21, StaticText24);
    setText(22, StaticText25);
    setText(23, TeThemeButton_VoltScanRun);
    setText(23, TeThemeButton_GoNGRun);
    setText(23, TeThemeButton_RunPorgramRun);
    setText(24, TeThemeButton_VoltScanStop);
    setText(24, TeThemeButton_RunProgramStop);
    setText(24, TeThemeButton_GoNGStop);
    setTitle(25, TeThemeGroupBox_SetValue);
    setText(26, TeThemeRadioButton3);
    setText(27, TeThemeRadioButton4);
    setText(28, Button17);
    setText(29, Button26);
    setTab(30, 1);
    setText(31, StaticText27);
    setHeading(32, TeThemeStringGridList, 0);
    setHeading(33, TeThemeStringGridList, 1);
    setHeading(34, TeThemeStringGridList, 2);
    // Column 3 reuses index 22, the same wording as StaticText25.
    setHeading(22, TeThemeStringGridList, 3);
    setTitle(35, TeThemeRadioGroupRun);
    setText(36, runTimesButtons[0]);
    setText(37, runTimesButtons[1]);
    setText(38, runTimesButtons[2]);
    // Index 35 is also the group title and, further down, m_state.RunTimesText.
    setText(35, Label_RunTimes);
    setText(39, MenuListItemAppend);
    setText(39, MenuItemGoNgAppend);
    setText(40, MenuListItemInsert);
    setText(40, MenuItemGoNgInsert);
    setText(41, MenuListItemDelete);
    setText(41, MenuItemGoNgDelete);
    setTab(42, 2);
    setHeading(32, TeThemeStringGridGoNg, 0);
    setHeading(26, TeThemeStringGridGoNg, 1);
    setHeading(45, TeThemeStringGridGoNg, 2);
    setHeading(43, TeThemeStringGridGoNg, 3);
    setHeading(44, TeThemeStringGridGoNg, 4);
    setHeading(22, TeThemeStringGridGoNg, 5);
    setHeading(46, TeThemeStringGridGoNg, 6);
    setText(48, TeThemeLabel16);
    setText(49, TeThemeButton_ReportOperation);
    setText(31, StaticText28);
    setText(60, statusPanels[1]);
    setText(12, Button_OutputOff);
    setText(12, Action_OutputOff);
    // Passing the current tooltip as the default keeps it when index 140 is absent, and counts
    // nothing as missing.
    Button_OutputOff->setToolTip(text(140, Button_OutputOff->toolTip()));
    Action_OutputOff->setToolTip(Button_OutputOff->toolTip());
    // Stored in m_state rather than in a widget.
    apply(35, [this](const QString& t) { m_state.RunTimesText = t; });

    // Texts beyond the original table: the knob groups, the time units, the trend plot's
    // labels and legend.
    setTitle(89, TeThemeGroupBox6);
    setTitle(90, TeThemeGroupBox9);
    // Both combo boxes take items 0–2 from indices 91–93 and their tooltip from 94, so each
    // missing index counts twice, once per box.
    for (QComboBox* box : {ComboBox_ProgramTimeUnits, ComboBox_GoNGTimeUnits}) {
        for (int i = 0; i < 3; ++i)
            apply(91 + i, [box, i](const QString& t) { box->setItemText(i, t); });
        apply(94, [box](const QString& t) { box->setToolTip(t); });
    }
    // Labels are found by object name. A label that is not found is skipped and not counted as
    // missing.
    for (const auto& [index, name] : {std::pair{95, "Label_DVM"}, {96, "Label_RX"}, {97, "Label_TX"}})
        if (auto* l = findChild<QLabel*>(QLatin1String(name)))
            setText(index, l);
    // The plot's channels 0, 1 and 2 take their names from indices 89, 90 and 95, the same texts
    // as the two knob-group titles and the DVM label.
    for (const auto& entry : {std::pair{89, 0}, {90, 1}, {95, 2}}) {
        const int channel = entry.second;
        apply(entry.first, [this, channel](const QString& t) { iPlotVoltage_Current->channel(channel)->setName(t); });
    }
    // The heads are copied, edited through apply and set back once. statisticsHeads must hold at
    // least three entries for columns 0–2.
    QStringList heads = iPlotVoltage_Current->statisticsHeads();
    for (const auto& entry : {std::pair{111, 0}, {112, 1}, {124, 2}}) {
        const int column = entry.second;
        apply(entry.first, [&heads, column](const QString& t) { heads[column] = t; });
    }
    iPlotVoltage_Current->setStatisticsHeads(heads);
    updateTitle();

    // A file that loaded but holds too few texts is worth one word; a file that failed
    // to load has already said so.
    if (missing > 0 && m_textSource->problem().isEmpty() && m_textSource->textCount() > 0)
        reportProblem(tr("The language file \"%1\" holds %2 texts; the missing ones keep their English wording.")
                          .arg(m_textSource->SourceName)
                          .arg(m_textSource->textCount()));
}

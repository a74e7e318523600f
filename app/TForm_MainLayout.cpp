// The main window's controls, laid out at the design client size of 803 x 546; the
// layout scaler keeps them proportional when the window is resized.
#include "app/TForm_Main.h"

#include "app/LayoutScaler.h"
#include "app/TrendPlot.h"
#include "panel/Knob.h"
#include "panel/Led.h"
#include "panel/NumericEdit.h"
#include "panel/SevenSegmentReadout.h"
#include "panel/ToggleSwitch.h"
#include "panel/StepGrid.h"
#include "sequencers/StepTableModel.h"
#include "sequencers/StepTimer.h"

#include <QAction>
#include <QButtonGroup>
#include <array>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QtMath>

namespace {

// Returns the same pointer with its static type kept, so a widget can be created, named and stored
// in one expression. For example, a new QPushButton comes back as a QPushButton*, not a QObject*.
template <typename W>
W* named(W* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// When name is null, the object name is left unset. The tool bar's unit labels and the setpoint
// groups' unit labels rely on this.
QLabel* label(const QString& text, const char* name = nullptr)
{
    auto* l = new QLabel(text);
    if (name)
        l->setObjectName(QString::fromLatin1(name));
    return l;
}

// Every readout shows seven digits and starts at zero. Only the number of decimals varies: 4 for
// the DVM, the voltages and all setup values, and 5 for the present current.
SevenSegmentReadout* readout(const char* name, int decimals)
{
    auto* r = named(new SevenSegmentReadout, name);
    r->setDigitCount(7);
    r->setDecimals(decimals);
    r->setValue(0);
    return r;
}

QGroupBox* group(const QString& title, const char* name)
{
    return named(new QGroupBox(title), name);
}

// The time-unit box of a step table; the language file words its entries, the settings keep the index.
QComboBox* timeUnitBox(const char* name)
{
    // The entries are always added in the order Second, Minute, Hour, so index 0, 1 and 2 mean
    // those units. The GoNG engine reads this box by index.
    auto* box = named(new QComboBox, name);
    box->addItems({QStringLiteral("Second"), QStringLiteral("Minute"), QStringLiteral("Hour")});
    box->setToolTip(QStringLiteral("Time Unit"));
    return box;
}

// A step table's context menu: append, insert and delete a line.
QMenu* stepMenu(QWidget* owner, const char* name, std::array<QAction**, 3> actions, std::array<const char*, 3> actionNames)
{
    // The menu is owned by owner. Each new action is written back through actions[i] and named
    // from actionNames[i], so the two arrays and the captions pair up by position. The loop bound
    // of 3 matches the fixed array sizes.
    auto* menu = named(new QMenu(owner), name);
    const char* captions[] = {"AppendLine", "InsertLine", "DeleteLine"};
    for (int i = 0; i < 3; ++i)
        *actions[i] = named(menu->addAction(QString::fromLatin1(captions[i])), actionNames[i]);
    return menu;
}

} // namespace

// Every widget in the window goes through here. The rectangle is in design coordinates of the 803
// x 546 client area, and the scaler records it so it can resize the widget later. Widgets that
// skip this keep whatever geometry they get.
QWidget* TForm_Main::place(QWidget* widget, QWidget* parent, int x, int y, int w, int h)
{
    widget->setParent(parent);
    m_scaler->record(widget, QRect(x, y, w, h));
    return widget;
}

// The order matters. The scaler must exist before the first place() call. arrangeStatusBar(), run
// from buildStatusBar(), also reads its ratio. buildSequencers() comes last because it
// dereferences m_programSteps and m_goNgSteps and reads ComboBox_GoNGTimeUnits, which only
// buildPageControl() creates.
void TForm_Main::buildControls()
{
    m_scaler = std::make_unique<LayoutScaler>(QSize(DesignWidth, DesignHeight), 8);
    QFont f = font();
    f.setPointSizeF(8);
    setFont(f);
    setWindowTitle(QStringLiteral("Kelvane"));

    buildToolBar();
    buildPlotGroup();
    buildVoltageGroup();
    buildCurrentGroup();
    buildControlGroup();
    buildPageControl();
    buildRunPanels();
    buildStatusBar();
    buildSafetyControls();

    buildSequencers();
}

// The engines of the sequencers; their timers keep the names the window's timers had.
void TForm_Main::buildSequencers()
{
    // Every line an engine emits is appended to m_link first and only then handed to
    // followQueuedSetting(), so the setting is followed after the line is queued.
    LineSink toLink = [this](const QByteArray& line) {
        m_link->append(line);
        followQueuedSetting(line);
    };
    // The settings are passed as a callback, not a copy, so each time the engine calls it,
    // scanSettings() runs and reads the values at that moment.
    m_scan = new VoltageScan(m_state, toLink, [this] { return scanSettings(); }, this);
    // The engine owns the timer. The member only points at it under the window's old name.
    Timer_VoltScan = named(m_scan->timer(), "Timer_VoltScan");
    m_program = new ListProgram(m_state, toLink, *m_programSteps, [this] { return programOptions(); }, this);
    Timer_RunProgram = named(m_program->timer(), "Timer_RunProgram");
    // The time unit reaches the GoNG engine as the combo box's index, 0 to 2, read each time the
    // lambda runs.
    m_goNg = new GoNgTest(m_state, toLink, *m_goNgSteps, [this] { return ComboBox_GoNGTimeUnits->currentIndex(); }, this);
    Timer_RunGoNG = named(m_goNg->timer(), "Timer_RunGoNG");
}

void TForm_Main::buildToolBar()
{
    TeThemeGroupBox_ToolBar = group(QString(), "TeThemeGroupBox_ToolBar");
    TeThemeGroupBox_ToolBar->setFlat(true);
    // The tool bar spans the full design width at the top, 36 high. The plot and the page control
    // start just below it at y 38.
    place(TeThemeGroupBox_ToolBar, this, 0, 0, 803, 36);
    QWidget* bar = TeThemeGroupBox_ToolBar;
    tbConfig = named(new QPushButton(QStringLiteral("Config")), "tbConfig");
    tbSave = named(new QPushButton(QStringLiteral("Save")), "tbSave");
    tbOpen = named(new QPushButton(QStringLiteral("Open")), "tbOpen");
    tbHelp = named(new QPushButton(QStringLiteral("Help")), "tbHelp");
    // The program's own icons, so the bar looks the same with or without an icon theme.
    const char* icons[] = {"tool-config", "tool-save", "tool-open", "tool-help"};
    // Each as wide as its longest caption needs (German), so the log's switch fits beside
    // them before Output Off.
    const int widths[] = {84, 70, 62, 54};
    // The buttons are laid out left to right with 4-pixel gaps. Config runs from 4 to 88, Save
    // from 92 to 162, Open from 166 to 228 and Help from 232 to 286, which leaves x at 290 for the
    // log switch.
    int x = 4;
    int i = 0;
    for (QPushButton* b : {tbConfig, tbSave, tbOpen, tbHelp}) {
        b->setIcon(QIcon(QStringLiteral(":/icons/%1.svg").arg(QString::fromLatin1(icons[i]))));
        place(b, bar, x, 4, widths[i], 28);
        x += widths[i++] + 4;
    }
    // The data log's switch, after Help: checked while every reading goes to a file. It
    // sits in the row but not in the bar, which a run disables: a run may be logged too.
    actionLogReadings = named(new QAction(QStringLiteral("Log readings"), this), "actionLogReadings");
    actionLogReadings->setCheckable(true);
    addAction(actionLogReadings);
    tbLogReadings = named(new QPushButton(QStringLiteral("Log readings")), "tbLogReadings");
    tbLogReadings->setCheckable(true);
    tbLogReadings->setToolTip(QStringLiteral("Writes every reading to a CSV file in the log folder"));
    // Its width is 370 - 290 = 80, ending 4 pixels before Output Off at x 374. It is parented to
    // the window, not the bar, as the comment above requires.
    place(tbLogReadings, this, x, 4, 370 - x, 28);
    // The DVM sits at the right end of the bar: its label runs from 576 to 610, the readout from
    // 612 to 772 and the unit from 778 to 798.
    place(label(QStringLiteral("DVM"), "Label_DVM"), bar, 576, 10, 34, 16);
    iSevenSegmentAnalog_DVM = readout("iSevenSegmentAnalog_DVM", 4);
    place(iSevenSegmentAnalog_DVM, bar, 612, 3, 160, 30);
    place(label(QStringLiteral("V"), "Label_DVMUnit"), bar, 778, 10, 20, 16);
}

void TForm_Main::buildPlotGroup()
{
    TeThemeGroupBox16 = group(QString(), "TeThemeGroupBox16");
    place(TeThemeGroupBox16, this, 2, 38, 566, 246);
    iPlotVoltage_Current = named(new TrendPlot, "iPlotVoltage_Current");
    place(iPlotVoltage_Current, TeThemeGroupBox16, 3, 3, 560, 240);
}

// The voltage and the current group: a knob with its present and setup readouts.
struct SetpointGroupParts {
    QGroupBox** group;
    const char* groupName;
    const char* title;
    int x, width;
    Knob** knob;
    const char* knobName;
    const char* unit;
    double maximum, wheelStep;
    QLabel** presentLabel;
    const char* presentLabelName;
    SevenSegmentReadout** present;
    const char* presentName;
    int presentDecimals;
    QLabel** setupLabel;
    const char* setupLabelName;
    SevenSegmentReadout** setup;
    const char* setupName;
    QLabel** note;
    const char* noteName;
};

// Both groups sit at y 286 and are 150 high, ending at 436 just above the control group at 438.
// The setup readout always shows 4 decimals, while the present readout takes presentDecimals.
void TForm_Main::buildSetpointGroup(const SetpointGroupParts& p)
{
    QGroupBox* g = *p.group = group(QString::fromLatin1(p.title), p.groupName);
    place(g, this, p.x, 286, p.width, 150);
    // The arrow keys move the knob by 0.1 and Page Up/Down by 1.0 in both groups. Only the wheel
    // step and the maximum differ per group.
    Knob* knob = *p.knob = named(new Knob, p.knobName);
    knob->setUnit(QString::fromLatin1(p.unit));
    knob->setDecimals(2);
    knob->setTickLabelDecimals(1);
    knob->setMaximum(p.maximum);
    knob->setArrowStep(0.1);
    knob->setPageStep(1.0);
    knob->setWheelStep(p.wheelStep);
    place(knob, g, 4, 16, 134, 130);
    // The readouts fill the group's width minus 170. For the voltage group, width 286 gives
    // readoutWidth 116 and unitX 140 + 116 + 3 = 259, so the unit label ends at 275. The current
    // group's 278 gives 108 and 251.
    const int left = 140, readoutWidth = p.width - 170, unitX = left + readoutWidth + 3;
    *p.presentLabel = label(QStringLiteral("Present Value"), p.presentLabelName);
    place(*p.presentLabel, g, left, 13, 130, 14);
    *p.present = readout(p.presentName, p.presentDecimals);
    place(*p.present, g, left, 27, readoutWidth, 25);
    place(label(QString::fromLatin1(p.unit)), g, unitX, 31, 16, 16);
    *p.setupLabel = label(QStringLiteral("Setup Value"), p.setupLabelName);
    place(*p.setupLabel, g, left, 53, 130, 14);
    *p.setup = readout(p.setupName, 4);
    place(*p.setup, g, left, 67, readoutWidth, 25);
    place(label(QString::fromLatin1(p.unit)), g, unitX, 71, 16, 16);
    // Four lines of the note fit above a margin to the group's bottom edge.
    *p.note = label(QStringLiteral("You can use the Mouse wheel ,Arrow or Page Up/Down key to change the setup value."), p.noteName);
    (*p.note)->setWordWrap(true);
    (*p.note)->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The note's width is width minus 144: 142 for voltage and 134 for current, which leaves a
    // 4-pixel right margin.
    place(*p.note, g, left, 93, p.width - left - 4, 52);
}

void TForm_Main::buildVoltageGroup()
{
    // The aggregate must follow SetpointGroupParts' field order. The voltage group runs from x 2
    // to 288 with a 20 V maximum and a 0.1 V wheel step.
    buildSetpointGroup({&TeThemeGroupBox6, "TeThemeGroupBox6", "Voltage", 2, 286, &iKnob_Voltage, "iKnob_Voltage", "V", 20, 0.1,
        &TeThemeLabel4, "TeThemeLabel4", &iSevenSegmentAnalog_PresentVoltage, "iSevenSegmentAnalog_PresentVoltage", 4,
        &TeThemeLabel3, "TeThemeLabel3", &iSevenSegmentAnalog_SteupVoltage, "iSevenSegmentAnalog_SteupVoltage",
        &TeThemeLabel5, "TeThemeLabel5"});
}

void TForm_Main::buildCurrentGroup()
{
    // The current group runs from x 290 to 568, matching the plot group's right edge. Its maximum
    // is 1.2 A with a 0.01 A wheel step, and the present current shows 5 decimals.
    buildSetpointGroup({&TeThemeGroupBox9, "TeThemeGroupBox9", "Current", 290, 278, &iKnob_Current, "iKnob_Current", "A", 1.2, 0.01,
        &TeThemeLabel12, "TeThemeLabel12", &iSevenSegmentAnalog_PresentCurrent, "iSevenSegmentAnalog_PresentCurrent", 5,
        &TeThemeLabel11, "TeThemeLabel11", &iSevenSegmentAnalog_SteupCurrent, "iSevenSegmentAnalog_SteupCurrent",
        &TeThemeLabel15, "TeThemeLabel15"});
}

void TForm_Main::buildControlGroup()
{
    TeThemeGroupBoxCtrl = group(QString(), "TeThemeGroupBoxCtrl");
    // The control group runs from y 438 to 519, above the status bar at 523.
    place(TeThemeGroupBoxCtrl, this, 2, 438, 566, 81);
    QWidget* g = TeThemeGroupBoxCtrl;
    // Each switch has its On caption near the top at y 12 and its Off caption near the bottom at y
    // 54, beside the 70-high switch.
    iSwitchToggle_OutputOnOff = named(new ToggleSwitch, "iSwitchToggle_OutputOnOff");
    place(iSwitchToggle_OutputOnOff, g, 10, 6, 36, 70);
    TeThemeLabel6 = label(QStringLiteral("Output On"), "TeThemeLabel6");
    place(TeThemeLabel6, g, 50, 12, 90, 16);
    TeThemeLabel8 = label(QStringLiteral("Output Off"), "TeThemeLabel8");
    place(TeThemeLabel8, g, 50, 54, 90, 16);
    iSwitchToggle_SensOnOff = named(new ToggleSwitch, "iSwitchToggle_SensOnOff");
    place(iSwitchToggle_SensOnOff, g, 148, 6, 36, 70);
    TeThemeLabel9 = label(QStringLiteral("Sense On"), "TeThemeLabel9");
    place(TeThemeLabel9, g, 188, 12, 90, 16);
    TeThemeLabel10 = label(QStringLiteral("Sense Off"), "TeThemeLabel10");
    place(TeThemeLabel10, g, 188, 54, 90, 16);
    iLedRectangleRx = named(new Led, "iLedRectangleRx");
    iLedRectangleRx->setColor(QColor(0, 230, 0));
    place(iLedRectangleRx, g, 290, 18, 34, 16);
    place(label(QStringLiteral("RX"), "Label_RX"), g, 330, 18, 24, 16);
    iLedRectangleTx = named(new Led, "iLedRectangleTx");
    iLedRectangleTx->setColor(QColor(255, 60, 40));
    place(iLedRectangleTx, g, 290, 48, 34, 16);
    place(label(QStringLiteral("TX"), "Label_TX"), g, 330, 48, 24, 16);
    StaticText16 = label(QStringLiteral("All control options must be on PC control mode"), "StaticText16");
    StaticText16->setWordWrap(true);
    // A copied palette with a dark red text colour marks the sentence as a warning without
    // touching the window's palette.
    QPalette warning = StaticText16->palette();
    warning.setColor(QPalette::WindowText, QColor(160, 0, 0));
    StaticText16->setPalette(warning);
    place(StaticText16, g, 370, 14, 190, 56);
}

void TForm_Main::buildPageControl()
{
    TeThemePageControl1 = named(new QTabWidget, "TeThemePageControl1");
    // The page control runs from x 571 to 802 and from y 38 to 517, beside the plot, setpoint and
    // control groups.
    place(TeThemePageControl1, this, 571, 38, 231, 479);
    const char* pages[] = {"QuickSet", "Program", "GO/NG"};
    const char* names[] = {"TabSheet_QuickSet", "TabSheet_Program", "TabSheet_GoNG"};
    // Tab index 0 is QuickSet, 1 is Program and 2 is GO/NG, in the order of pages[] and names[].
    QWidget* w[3];
    for (int i = 0; i < 3; ++i) {
        w[i] = named(new QWidget, names[i]);
        TeThemePageControl1->addTab(w[i], QString::fromLatin1(pages[i]));
    }
    buildQuickSetPage(w[0]);
    buildProgramPage(w[1]);
    buildGoNgPage(w[2]);
}

void TForm_Main::buildQuickSetPage(QWidget* page)
{
    TeThemeGroupBoxFastKey = group(QStringLiteral("HotKey"), "TeThemeGroupBoxFastKey");
    place(TeThemeGroupBoxFastKey, page, 2, 2, 221, 130);
    fastKeyGroup = new QButtonGroup(this);
    // Group id k equals the index in tbFastKey, so a click's id picks its key directly.
    fastKeyGroup->setExclusive(false); // a latched key is released by clicking it again
    for (int k = 0; k < 10; ++k) {
        auto* key = new QToolButton;
        key->setObjectName(QStringLiteral("tbFastKey%1").arg(k + 1));
        key->setText(QStringLiteral("0V/0A"));
        key->setCheckable(true);
        // With PreventContextMenu the right-click is not turned into a context-menu event. It
        // reaches the button's mouse handlers instead.
        key->setContextMenuPolicy(Qt::PreventContextMenu);
        // There are two keys per row. For example, k = 7 gives row 3 and column 1, placed at x
        // 112, y 84. The last row ends at 126 inside the 130-high group.
        const int row = k / 2, col = k % 2;
        place(key, TeThemeGroupBoxFastKey, 6 + col * 106, 18 + row * 22, 102, 20);
        tbFastKey[k] = key;
        fastKeyGroup->addButton(key, k);
    }

    TeThemeGroupBox11 = group(QStringLiteral("VoltageScan"), "TeThemeGroupBox11");
    place(TeThemeGroupBox11, page, 2, 134, 221, 184);
    QWidget* g = TeThemeGroupBox11;
    struct Row { QLabel** label; const char* labelName; const char* text; NumericEdit** edit; const char* editName; const char* unit; double value; };
    const Row rows[] = {
        {&StaticText22, "StaticText22", "StartValue", &iAnalogOutput_ScanVoltStart, "iAnalogOutput_ScanVoltStart", "V", 1},
        {&StaticText23, "StaticText23", "StopValue", &iAnalogOutput_ScanVoltStop, "iAnalogOutput_ScanVoltStop", "V", 6},
        {&StaticText24, "StaticText24", "VoltageStep", &iAnalogOutput_ScanVoltStep, "iAnalogOutput_ScanVoltStep", "V", 1},
        {&StaticText25, "StaticText25", "Delay", &iAnalogOutput_ScanVoltDelay, "iAnalogOutput_ScanVoltDelay", "S", 1},
    };
    // There are four rows, 30 apart, at y 22, 52, 82 and 112. They start with start 1 V, stop 6 V,
    // step 1 V and delay 1 s, each shown to one decimal.
    int y = 22;
    for (const Row& r : rows) {
        *r.label = label(QString::fromLatin1(r.text), r.labelName);
        place(*r.label, g, 8, y + 2, 84, 18);
        *r.edit = named(new NumericEdit, r.editName);
        (*r.edit)->setDecimals(1);
        // The unit shows beside the box; the box keeps it for its messages.
        (*r.edit)->setUnitText(QString::fromLatin1(r.unit));
        (*r.edit)->setShowUnit(false);
        (*r.edit)->setValue(r.value);
        place(*r.edit, g, 94, y, 96, 22);
        place(label(QString::fromLatin1(r.unit)), g, 195, y + 2, 16, 18);
        y += 30;
    }

    TeThemeGroupBox_SetValue = group(QStringLiteral("SetValue"), "TeThemeGroupBox_SetValue");
    place(TeThemeGroupBox_SetValue, page, 2, 320, 221, 131);
    g = TeThemeGroupBox_SetValue;
    iSevenSegmentAnalog_EnterValue = readout("iSevenSegmentAnalog_EnterValue", 4);
    place(iSevenSegmentAnalog_EnterValue, g, 6, 16, 118, 30);
    TeThemeRadioButton3 = named(new QRadioButton(QStringLiteral("SET CV")), "TeThemeRadioButton3");
    TeThemeRadioButton4 = named(new QRadioButton(QStringLiteral("SET CC")), "TeThemeRadioButton4");
    TeThemeRadioButton3->setChecked(true);
    place(TeThemeRadioButton3, g, 130, 14, 86, 17);
    place(TeThemeRadioButton4, g, 130, 31, 86, 17);
    // A QButtonGroup is exclusive by default, so SET CV and SET CC stay mutually exclusive, and
    // SET CV starts checked.
    auto* radios = new QButtonGroup(g);
    radios->addButton(TeThemeRadioButton3);
    radios->addButton(TeThemeRadioButton4);

    // Three rows of four: 1 2 3 ESC / 4 5 6 0 / 7 8 9 .
    const struct { const char* name; const char* caption; int digit; } keys[] = {
        {"Button14", "1", 1}, {"Button15", "2", 2}, {"Button16", "3", 3}, {"Button17", "ESC", -1},
        {"Button18", "4", 4}, {"Button19", "5", 5}, {"Button20", "6", 6}, {"Button21", "0", 0},
        {"Button22", "7", 7}, {"Button23", "8", 8}, {"Button24", "9", 9}, {"Button25", ".", -1},
    };
    // Position comes from the index: i % 4 gives the column and i / 4 the row. For example, "0" at
    // i = 7 sits at x 126, y 76.
    for (int i = 0; i < 12; ++i) {
        auto* b = named(new QPushButton(QString::fromLatin1(keys[i].caption)), keys[i].name);
        // The "tag" property holds the digit a key enters. ESC and "." both carry -1, so only the
        // stored Button17 and Button25 pointers tell them apart. Only keys 0, 3 and 11 are kept in
        // members.
        b->setProperty("tag", keys[i].digit);
        // NoFocus keeps the keypad from taking focus from the widget that had it when a key is
        // clicked.
        b->setFocusPolicy(Qt::NoFocus);
        place(b, g, 6 + (i % 4) * 40, 50 + (i / 4) * 26, 38, 24);
        if (i == 0)
            Button14 = b;
        else if (i == 3)
            Button17 = b;
        else if (i == 11)
            Button25 = b;
    }
    Button26 = named(new QPushButton(QStringLiteral("Enter")), "Button26");
    Button26->setFocusPolicy(Qt::NoFocus);
    // Enter fills the fifth column and spans all three keypad rows, from y 50 to 126.
    place(Button26, g, 168, 50, 48, 76);
}

void TForm_Main::buildProgramPage(QWidget* page)
{
    StaticText27 = label(QStringLiteral("Time Units"), "StaticText27");
    place(StaticText27, page, 6, 9, 74, 18);
    ComboBox_ProgramTimeUnits = timeUnitBox("ComboBox_ProgramTimeUnits");
    place(ComboBox_ProgramTimeUnits, page, 84, 6, 110, 22);

    // The table wraps m_state.ProgramSteps. The maxima are lambdas, so later changes to m_limits
    // apply without rebuilding the table.
    m_programSteps = new ProgramStepTable(m_state.ProgramSteps, this);
    m_programSteps->setVoltageMaximum([this] { return m_limits.modelMaxVoltage; });
    m_programSteps->setCurrentMaximum([this] { return m_limits.modelMaxCurrent; });
    TeThemeStringGridList = named(new StepGrid, "TeThemeStringGridList");
    // The step-number column keeps its fixed width when the headings' font grows.
    TeThemeStringGridList->horizontalHeader()->setMinimumSectionSize(20);
    TeThemeStringGridList->setStepTable(m_programSteps);
    TeThemeStringGridList->setRowHeightPx(23);
    // The grid ends at y 286, just above the RunTimes group at 292.
    place(TeThemeStringGridList, page, 2, 34, 221, 252);

    PopupMenuList = stepMenu(this, "PopupMenuList", {&MenuListItemAppend, &MenuListItemInsert, &MenuListItemDelete},
        {"MenuListItemAppend", "MenuListItemInsert", "MenuListItemDelete"});

    TeThemeRadioGroupRun = group(QStringLiteral("RunTimes"), "TeThemeRadioGroupRun");
    place(TeThemeRadioGroupRun, page, 2, 292, 221, 46);
    runTimesGroup = new QButtonGroup(this);
    const char* items[] = {"Once", "Repeat", "Custom"};
    for (int i = 0; i < 3; ++i) {
        runTimesButtons[i] = new QRadioButton(QString::fromLatin1(items[i]));
        runTimesButtons[i]->setObjectName(QStringLiteral("TeThemeRadioGroupRun_%1").arg(QString::fromLatin1(items[i])));
        place(runTimesButtons[i], TeThemeRadioGroupRun, 6 + i * 72, 20, 70, 20);
        // The button ids 0, 1 and 2 match Once, Repeat and Custom. The group is exclusive by
        // default and starts on Once.
        runTimesGroup->addButton(runTimesButtons[i], i);
    }
    runTimesButtons[0]->setChecked(true);
    TeThemeSpinEdit = named(new QSpinBox, "TeThemeSpinEdit");
    // The spin box starts hidden, with a count between 2 and 10000.
    TeThemeSpinEdit->setRange(2, 10000);
    TeThemeSpinEdit->setValue(2);
    TeThemeSpinEdit->hide();
    place(TeThemeSpinEdit, page, 120, 342, 100, 22);
}

void TForm_Main::buildGoNgPage(QWidget* page)
{
    StaticText28 = label(QStringLiteral("Time Units"), "StaticText28");
    place(StaticText28, page, 6, 9, 74, 18);
    ComboBox_GoNGTimeUnits = timeUnitBox("ComboBox_GoNGTimeUnits");
    place(ComboBox_GoNGTimeUnits, page, 84, 6, 110, 22);

    // This is built like the program table, but on m_state.GoNgSteps. It has a 21-pixel row
    // height, and its columns are not spread across the grid.
    m_goNgSteps = new GoNgStepTable(m_state.GoNgSteps, this);
    m_goNgSteps->setVoltageMaximum([this] { return m_limits.modelMaxVoltage; });
    m_goNgSteps->setCurrentMaximum([this] { return m_limits.modelMaxCurrent; });
    TeThemeStringGridGoNg = named(new StepGrid, "TeThemeStringGridGoNg");
    // The step-number column keeps its fixed width when the headings' font grows.
    TeThemeStringGridGoNg->horizontalHeader()->setMinimumSectionSize(20);
    TeThemeStringGridGoNg->setStepTable(m_goNgSteps);
    TeThemeStringGridGoNg->setSpreadColumns(false);
    TeThemeStringGridGoNg->setRowHeightPx(21);
    place(TeThemeStringGridGoNg, page, 2, 34, 221, 236);

    PopupMenuGoNg = stepMenu(this, "PopupMenuGoNg", {&MenuItemGoNgAppend, &MenuItemGoNgInsert, &MenuItemGoNgDelete},
        {"MenuItemGoNgAppend", "MenuItemGoNgInsert", "MenuItemGoNgDelete"});

    TeThemeLabel16 = label(QStringLiteral("Current GoNG Recorder Name"), "TeThemeLabel16");
    place(TeThemeLabel16, page, 4, 276, 219, 18);
    TeThemeEdit2 = named(new QLineEdit(QStringLiteral("GoNG")), "TeThemeEdit2");
    place(TeThemeEdit2, page, 4, 296, 217, 22);
}

void TForm_Main::buildRunPanels()
{
    // Each panel is a child of the window itself, not of a tab page. It lies over the page
    // control, and autoFillBackground paints its own background so the page below does not show
    // through.
    auto panel = [this](const char* name, int x, int y, int w, int h) {
        auto* p = named(new QFrame, name);
        static_cast<QFrame*>(p)->setFrameShape(QFrame::StyledPanel);
        p->setAutoFillBackground(true);
        place(p, this, x, y, w, h);
        return p;
    };
    auto button = [this](QWidget* parent, const char* name, const char* text, int x, int y, int w, int h) {
        auto* b = named(new QPushButton(QString::fromLatin1(text)), name);
        place(b, parent, x, y, w, h);
        return b;
    };
    // This panel sits over the QuickSet page, below the VoltageScan rows. Stop starts disabled.
    Panel_ScanVoltageCommandPanel = panel("Panel_ScanVoltageCommandPanel", 595, 339, 183, 32);
    TeThemeButton_VoltScanRun = button(Panel_ScanVoltageCommandPanel, "TeThemeButton_VoltScanRun", "Run", 3, 2, 87, 28);
    TeThemeButton_VoltScanStop = button(Panel_ScanVoltageCommandPanel, "TeThemeButton_VoltScanStop", "Stop", 93, 2, 87, 28);
    TeThemeButton_VoltScanStop->setEnabled(false);

    // The program panel and its Run Times label start hidden, and Stop starts disabled.
    Panel_RunProgramPanel = panel("Panel_RunProgramPanel", 578, 461, 217, 49);
    Label_RunTimes = label(QStringLiteral("Run Times:"), "Label_RunTimes");
    QPalette blue = Label_RunTimes->palette();
    blue.setColor(QPalette::WindowText, Qt::blue);
    Label_RunTimes->setPalette(blue);
    Label_RunTimes->hide();
    place(Label_RunTimes, Panel_RunProgramPanel, 6, 2, 205, 16);
    TeThemeButton_RunPorgramRun = button(Panel_RunProgramPanel, "TeThemeButton_RunPorgramRun", "Run", 4, 19, 102, 27);
    TeThemeButton_RunProgramStop = button(Panel_RunProgramPanel, "TeThemeButton_RunProgramStop", "Stop", 111, 19, 102, 27);
    TeThemeButton_RunProgramStop->setEnabled(false);
    Panel_RunProgramPanel->hide();

    // The GoNG panel also starts hidden with Stop disabled. At 80 high it ends at 513, inside the
    // page control's bottom edge at 517.
    Panel_GoNGRun = panel("Panel_GoNGRun", 578, 433, 217, 80);
    TeThemeButton_GoNGRun = button(Panel_GoNGRun, "TeThemeButton_GoNGRun", "Run", 4, 4, 102, 28);
    TeThemeButton_GoNGStop = button(Panel_GoNGRun, "TeThemeButton_GoNGStop", "Stop", 111, 4, 102, 28);
    TeThemeButton_GoNGStop->setEnabled(false);
    TeThemeButton_ReportOperation = button(Panel_GoNGRun, "TeThemeButton_ReportOperation", "Report Operation", 4, 40, 209, 32);
    Panel_GoNGRun->hide();
}

void TForm_Main::buildStatusBar()
{
    TeThemeStatusBar = named(new QFrame, "TeThemeStatusBar");
    static_cast<QFrame*>(TeThemeStatusBar)->setFrameShape(QFrame::NoFrame);
    // The status bar runs along the window's bottom, from y 523 to 546.
    place(TeThemeStatusBar, this, 0, 523, 803, 23);
    for (int i = 0; i < 2; ++i) {
        // These two labels and the log panel get no parent or geometry here. arrangeStatusBar()
        // places them into the bar.
        auto* p = new QLabel;
        p->setObjectName(QStringLiteral("TeThemeStatusBar_Panel%1").arg(i));
        p->setFrameShape(QFrame::Panel);
        p->setFrameShadow(QFrame::Sunken);
        statusPanels[i] = p;
    }
    statusLogPanel = named(new QLabel, "TeThemeStatusBar_Log");
    statusLogPanel->setFrameShape(QFrame::Panel);
    statusLogPanel->setFrameShadow(QFrame::Sunken);
    statusPanels[1]->setText(QStringLiteral("Waiting for the instrument..."));
    // Shown while the SCPI server listens.
    Label_ScpiClients = named(new QLabel, "Label_ScpiClients");
    // Shown only while runs wait for the records server.
    Label_CentralWaiting = named(new QLabel, "Label_CentralWaiting");
    for (QLabel* extra : {Label_ScpiClients, Label_CentralWaiting}) {
        // These two labels are parented here but hidden. arrangeStatusBar() gives them geometry
        // only while they are shown.
        extra->setParent(TeThemeStatusBar);
        extra->setFrameShape(QFrame::Panel);
        extra->setFrameShadow(QFrame::Sunken);
        extra->setAlignment(Qt::AlignCenter);
        extra->hide();
    }
    arrangeStatusBar();
}

// The SCPI clients and the waiting runs, while shown, sit at the right as wide as their
// texts; the connection, the data log and the instrument's panel share what is left in
// their design proportion: nothing lies over anything else.
void TForm_Main::arrangeStatusBar()
{
    // Widths come from isHidden() and sizeHint() at call time, so this must run again whenever
    // either extra is shown or hidden or its text changes.
    constexpr int Gap = 2;
    int right = 803;
    for (QLabel* extra : {Label_ScpiClients, Label_CentralWaiting}) {
        if (extra->isHidden())
            continue;
        // sizeHint() is in real pixels, and dividing by ratioX converts it back to design units
        // for place(). For example, a hint of 120 at ratio 1.5 gives 80 + 4 = 84. The width is
        // never less than 60.
        const int width = qMax(60, qCeil(extra->sizeHint().width() / m_scaler->ratioX()) + 4);
        place(extra, TeThemeStatusBar, right - width, 1, width, 22);
        right -= width + Gap;
    }
    const std::array<QLabel*, 3> panels{statusPanels[0], statusLogPanel, statusPanels[1]};
    const std::array<int, 3> shares{290, 268, 241};
    // With both extras hidden, room is 799, the shares' total, so the widths are exactly 290, 268
    // and 241.
    const int room = right - 2 * Gap, total = 290 + 268 + 241;
    int left = 0;
    for (size_t i = 0; i < panels.size(); ++i) {
        // Integer division leaves a remainder, so the last panel takes whatever is left up to
        // right. For example, one 84-wide extra gives right = 717 and room = 713, so the widths
        // are 258, 239 and 717 - 501 = 216.
        const int width = i + 1 < panels.size() ? room * shares[i] / total : right - left;
        place(panels[i], TeThemeStatusBar, left, 1, width, 22);
        left += width + Gap;
    }
}

// Output Off and the operating mode sit on the window itself, beside the tool bar but
// outside every group that runs and lost links disable: Output Off must always answer.
void TForm_Main::buildSafetyControls()
{
    Action_OutputOff = named(new QAction(QStringLiteral("Output Off"), this), "Action_OutputOff");
    Action_OutputOff->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
    // ApplicationShortcut fires the action while any of the application's windows is active, not
    // just this one. Adding the action to the window registers the shortcut.
    Action_OutputOff->setShortcutContext(Qt::ApplicationShortcut);
    addAction(Action_OutputOff);
    Button_OutputOff = named(new QPushButton(QStringLiteral("Output Off")), "Button_OutputOff");
    Button_OutputOff->setToolTip(QStringLiteral("Switches the output off at once and stops any running sequence (Ctrl+Shift+O)"));
    QPalette warning = Button_OutputOff->palette();
    warning.setColor(QPalette::ButtonText, QColor(0xb0, 0x10, 0x10));
    Button_OutputOff->setPalette(warning);
    QFont bold = Button_OutputOff->font();
    bold.setBold(true);
    Button_OutputOff->setFont(bold);
    // The button runs from x 374 to 478, after the log switch, and the mode label from 482 to 572.
    // Both are children of the window and lie over the tool-bar group.
    place(Button_OutputOff, this, 374, 4, 104, 28);
    Label_OperatingMode = label(QStringLiteral("\u2013"), "Label_OperatingMode");
    Label_OperatingMode->setAlignment(Qt::AlignCenter);
    Label_OperatingMode->setFrameShape(QFrame::Panel);
    Label_OperatingMode->setFrameShadow(QFrame::Sunken);
    place(Label_OperatingMode, this, 482, 7, 90, 22);
    // raise() puts both above the tool-bar group, which was placed on the window earlier and
    // covers the same area.
    Button_OutputOff->raise();
    Label_OperatingMode->raise();
}

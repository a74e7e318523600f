// Which control event runs which handler of the main window.
#include "app/TForm_Main.h"

#include "app/ErrorDisplay.h"
#include "app/TrendPlot.h"
#include "panel/Knob.h"
#include "panel/ToggleSwitch.h"
#include "panel/NumericEdit.h"
#include "panel/StepGrid.h"
#include "sequencers/StepTableModel.h"
#include "sequencers/StepTimer.h"

#include <QAction>
#include <QButtonGroup>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

namespace {

// Mouse-down on the fast keys: a left press applies, right or middle edits.
class FastKeyMouseFilter : public QObject {
public:
    // The form becomes the filter's QObject parent, so Qt deletes the filter with the window and
    // connectHandlers needs no separate delete.
    FastKeyMouseFilter(TForm_Main* form)
        : QObject(form)
        , m_form(form)
    {
    }
    // Installed on every fast key by connectHandlers. Returning true swallows the event so the key
    // never sees it; returning false lets it through unchanged.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Releases, moves and every other event pass straight through, so only the press decides
        // between applying and editing.
        if (event->type() != QEvent::MouseButtonPress)
            return false;
        // The static_cast depends on the filter being installed only on QToolButtons, which holds
        // for the tbFastKey entries it is given.
        auto* key = static_cast<QToolButton*>(watched);
        const Qt::MouseButton button = static_cast<QMouseEvent*>(event)->button();
        // A disabled key neither applies nor edits. False leaves the press to Qt's usual handling.
        if (!key->isEnabled())
            return false;
        // The handler gets both the key and the button, so it decides itself whether the press
        // applies the key's value or opens it for editing.
        runGuarded(m_form, [&] { m_form->tbFastKey1MouseDown(key, button); });
        // Right and middle presses return true, so the key does not toggle or emit clicked. For
        // example, a right press on an unchecked key leaves it unchecked and fastKeyGroup sees no
        // click.
        return button != Qt::LeftButton; // the left press still latches the key
    }

private:
    // Not owned: the form is the filter's parent, not the other way round.
    TForm_Main* m_form;
};

} // namespace

// Runs once to wire controls, actions and sequencer signals to their handlers. Most slots run
// inside runGuarded through the guarded helper; reportProblem, the tab change and
// GoNGResultsCleared are connected directly.
void TForm_Main::connectHandlers()
{
    // guarded turns a member-function pointer into a zero-argument slot. Any signal arguments,
    // such as clicked's checked flag or idClicked's id, are dropped, since Qt lets a slot take
    // fewer arguments than its signal.
    auto guarded = [this](auto handler) {
        return [this, handler] { runGuarded(this, [this, handler] { (this->*handler)(); }); };
    };

    // Connected without runGuarded: the tab handler runs directly.
    connect(TeThemePageControl1, &QTabWidget::currentChanged, this, &TForm_Main::TeThemePageControl1Change);
    connect(tbSave, &QPushButton::clicked, this, guarded(&TForm_Main::tbSaveClick));
    connect(tbOpen, &QPushButton::clicked, this, guarded(&TForm_Main::tbOpenClick));
    connect(tbConfig, &QPushButton::clicked, this, guarded(&TForm_Main::tbConfigClick));
    // Queued: the plot window's modal loop runs after the mouse event is done with.
    connect(iPlotVoltage_Current, &ChannelPlot::doubleClicked, this, guarded(&TForm_Main::iPlotVoltage_CurrentDblClick),
        Qt::QueuedConnection);

    connect(iKnob_Voltage, &Knob::positionChangeFinished, this, guarded(&TForm_Main::iKnob_VoltagePositionChangeFinished));
    connect(iKnob_Current, &Knob::positionChangeFinished, this, guarded(&TForm_Main::iKnob_CurrentPositionChangeFinished));
    connect(iSwitchToggle_OutputOnOff, &ToggleSwitch::changed, this, guarded(&TForm_Main::iSwitchToggle_OutputOnOffChange));
    connect(iSwitchToggle_SensOnOff, &ToggleSwitch::changed, this, guarded(&TForm_Main::iSwitchToggle_SensOnOffChange));

    // Every push button inside the set-value box is wired here. Any button other than Button17,
    // Button25 and Button26 is treated as a digit key.
    for (QPushButton* b : TeThemeGroupBox_SetValue->findChildren<QPushButton*>()) {
        // The digit comes from the "tag" property. toInt gives 0 when the property is missing or
        // not numeric, so an untagged button acts as digit 0.
        const int digit = b->property("tag").toInt();
        if (b == Button17)
            connect(b, &QPushButton::clicked, this, guarded(&TForm_Main::Button17Click));
        else if (b == Button25)
            connect(b, &QPushButton::clicked, this, guarded(&TForm_Main::Button25Click));
        else if (b == Button26)
            connect(b, &QPushButton::clicked, this, guarded(&TForm_Main::Button26Click));
        else
            connect(b, &QPushButton::clicked, this, [this, digit] { runGuarded(this, [&] { Button14Click(digit); }); });
    }

    // One filter object serves all ten keys.
    auto* filter = new FastKeyMouseFilter(this);
    for (QToolButton* key : tbFastKey)
        key->installEventFilter(filter);
    // Latching keys: pressing one releases the others.
    connect(fastKeyGroup, &QButtonGroup::idClicked, this, [this](int id) {
        // The ids in fastKeyGroup must match the keys' indices in tbFastKey. For example, clicking
        // id 3 unchecks keys 0–2 and 4–9, and key 3 stays as its click left it.
        for (int k = 0; k < 10; ++k)
            if (k != id)
                tbFastKey[k]->setChecked(false);
    });

    // The output-off handler hangs on the action, so the button and anything else that triggers
    // the action share one handler.
    connect(Action_OutputOff, &QAction::triggered, this, guarded(&TForm_Main::Button_OutputOffClick));
    // The button triggers the action instead of calling the handler, so each press runs the
    // handler exactly once.
    connect(Button_OutputOff, &QPushButton::clicked, Action_OutputOff, &QAction::trigger);
    // Not guarded. The checked state of the action arrives as on.
    connect(actionLogReadings, &QAction::triggered, this, [this](bool on) { actionLogReadingsExecute(on); });
    // The button mirrors the action's checked state, also when the action changes from code.
    connect(actionLogReadings, &QAction::toggled, tbLogReadings, &QPushButton::setChecked);
    connect(tbLogReadings, &QPushButton::clicked, actionLogReadings, &QAction::trigger);
    // Each of the three scan boxes reports a value it had to clamp. reportClamp gets the typed
    // value and treats it as a voltage.
    for (NumericEdit* box : {iAnalogOutput_ScanVoltStart, iAnalogOutput_ScanVoltStop, iAnalogOutput_ScanVoltStep})
        connect(box, &NumericEdit::entryClamped, this,
            [this](double typed) { reportClamp(Quantity::Voltage, typed, tr("the box")); });
    // Both grids share one reporter. The model's flag says whether the clamped cell held a voltage
    // or a current.
    for (StepGrid* grid : {TeThemeStringGridList, TeThemeStringGridGoNg})
        connect(grid->stepTable(), &StepTableModel::entryClamped, this, [this](double typed, bool voltage) {
            reportClamp(voltage ? Quantity::Voltage : Quantity::Current, typed, tr("the cell"));
        });

    connect(TeThemeButton_VoltScanRun, &QPushButton::clicked, this, guarded(&TForm_Main::TeThemeButton_VoltScanRunClick));
    connect(TeThemeButton_VoltScanStop, &QPushButton::clicked, this, guarded(&TForm_Main::TeThemeButton_VoltScanStopClick));
    // Each step the scan sequencer starts runs Timer_VoltScanTimer.
    connect(m_scan, &StepSequencer::stepStarted, this, guarded(&TForm_Main::Timer_VoltScanTimer));
    connect(m_scan, &StepSequencer::runEnded, this, guarded(&TForm_Main::VoltScanEnded));
    connect(m_scan, &StepSequencer::problem, this, &TForm_Main::reportProblem);
    connect(TeThemeButton_RunPorgramRun, &QPushButton::clicked, this, guarded(&TForm_Main::TeThemeButton_RunPorgramRunClick));
    connect(TeThemeButton_RunProgramStop, &QPushButton::clicked, this, guarded(&TForm_Main::TeThemeButton_RunProgramStopClick));
    connect(m_program, &StepSequencer::stepStarted, this, guarded(&TForm_Main::Timer_RunProgramTimer));
    // The program run reports the end of each pass separately from the end of the whole run.
    connect(m_program, &StepSequencer::passEnded, this, guarded(&TForm_Main::RunProgramPassEnded));
    connect(m_program, &StepSequencer::runEnded, this, guarded(&TForm_Main::RunProgramEnded));
    connect(m_program, &StepSequencer::problem, this, &TForm_Main::reportProblem);
    connect(TeThemeButton_GoNGRun, &QPushButton::clicked, this, guarded(&TForm_Main::TeThemeButton_GoNGRunClick));
    connect(TeThemeButton_GoNGStop, &QPushButton::clicked, this, guarded(&TForm_Main::TeThemeButton_GoNGStopClick));
    connect(m_goNg, &StepSequencer::stepStarted, this, guarded(&TForm_Main::Timer_RunGoNGTimer));
    // runEnded carries a record flag, which guarded cannot forward, so a lambda passes it to
    // GoNGRunEnded.
    connect(m_goNg, &StepSequencer::runEnded, this, [this](bool record) { runGuarded(this, [&] { GoNGRunEnded(record); }); });
    connect(m_goNg, &GoNgTest::resultsCleared, this, &TForm_Main::GoNGResultsCleared);
    // Every line the link writes also reaches the Go/NG test. The connection uses the link's raw
    // pointer.
    connect(m_link.get(), &PowerLink::lineWritten, m_goNg, &GoNgTest::lineWritten);
    // No sequence starts while no instrument answers: nothing it queued would reach one.
    for (StepSequencer* sequencer : std::initializer_list<StepSequencer*>{m_scan, m_program, m_goNg})
        sequencer->setStartGate([this] { return instrumentProblem(); });
    connect(m_goNg, &StepSequencer::problem, this, &TForm_Main::reportProblem);
    connect(TeThemeButton_ReportOperation, &QPushButton::clicked, this, guarded(&TForm_Main::TeThemeButton_ReportOperationClick));
    connect(TeThemeEdit2, &QLineEdit::returnPressed, this, guarded(&TForm_Main::TeThemeEdit2ReturnPressed));
    // guarded drops the clicked id, so the handler gets no argument from the group.
    connect(runTimesGroup, &QButtonGroup::idClicked, this, guarded(&TForm_Main::TeThemeRadioGroupRunClick));

    // Row and column must reach the handler, so a lambda replaces guarded.
    connect(TeThemeStringGridList, &StepGrid::editingDone, this, [this](int row, int column) {
        runGuarded(this, [&] { TeThemeStringGridListEditingDone(row, column); });
    });
    connect(TeThemeStringGridGoNg, &StepGrid::editingDone, this, [this](int row, int column) {
        runGuarded(this, [&] { TeThemeStringGridGoNgEditingDone(row, column); });
    });
    // The position is mapped from the viewport's coordinates, not the grid's, before the menu pops
    // up at that screen point.
    connect(TeThemeStringGridList, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        PopupMenuList->popup(TeThemeStringGridList->viewport()->mapToGlobal(pos));
    });
    connect(TeThemeStringGridGoNg, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        PopupMenuGoNg->popup(TeThemeStringGridGoNg->viewport()->mapToGlobal(pos));
    });
    connect(MenuListItemAppend, &QAction::triggered, this, guarded(&TForm_Main::MenuListItemAppendClick));
    connect(MenuListItemInsert, &QAction::triggered, this, guarded(&TForm_Main::MenuListItemInsertClick));
    connect(MenuListItemDelete, &QAction::triggered, this, guarded(&TForm_Main::MenuListItemDeleteClick));
    connect(MenuItemGoNgAppend, &QAction::triggered, this, guarded(&TForm_Main::MenuItemGoNgAppendClick));
    connect(MenuItemGoNgInsert, &QAction::triggered, this, guarded(&TForm_Main::MenuItemGoNgInsertClick));
    connect(MenuItemGoNgDelete, &QAction::triggered, this, guarded(&TForm_Main::MenuItemGoNgDeleteClick));
}

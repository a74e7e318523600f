#pragma once
#include "core/SetpointLimits.h"
#include "core/TMainState.h"
#include "link/HostLookup.h"
#include "link/LinkView.h"
#include "link/PowerLink.h"
#include "sequencers/GoNgTest.h"
#include "sequencers/ListProgram.h"
#include "sequencers/VoltageScan.h"
#include "store/CentralRecords.h"
#include "store/GoNgStore.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

class MessageTranslator;
class QButtonGroup;
class QTranslator;
class QComboBox;
class QGroupBox;
class QLabel;
class DataLogWriter;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QTimer;
class StepTimer;
class QToolButton;
class ScpiServer;
class Knob;
class Led;
class NumericEdit;
class SevenSegmentReadout;
class StepGrid;
class TForm_About;
class CentralRecords;
class ProgramStepTable;
class GoNgStepTable;
class TForm_Config;
class HelpWindow;
class TForm_DisplayPlot;
class TForm_FastKey;
class TLoadSource;
class ToggleSwitch;
class TrendPlot;
class LayoutScaler;

// The main window: the front panel of the power supply, its link and its sequencers.
class TForm_Main : public QWidget, public LinkView {
    Q_OBJECT
public:
    // programDir is the folder of the program's files (PowerType.dat, texts, help);
    // settingsDir the settings folder (see settingsDir()), chosen as dataDir() says when empty.
    explicit TForm_Main(const QString& programDir, PowerLink::PortFactory portFactory = {}, QWidget* parent = nullptr);
    TForm_Main(const QString& programDir, const QString& settingsDir, PowerLink::PortFactory portFactory = {},
        QWidget* parent = nullptr);
    ~TForm_Main() override;

    static constexpr int DesignWidth = 803;
    static constexpr int DesignHeight = 546;

    TMainState& state() { return m_state; }
    PowerLink& link() { return *m_link; }
    QString programDir() const { return m_programDir; }
    // The settings folder: the one folder this instance writes to. It holds Config.dat,
    // Kelvane.ini, the record folder Db, the instance's lock, and every other file the
    // program writes (logs, spools): put them here, never in the program folder. It is
    // --config-dir when given; otherwise the program folder, or a folder of the user's own
    // when the program folder cannot be written.
    QString settingsDir() const { return m_dataDir; }
    QString dataDir() const { return m_dataDir; } // the same folder, by its older name
    // Kelvane.ini beside Config.dat: the program's newer settings, a section per capability.
    // Read and written through QSettings (IniFormat), which keeps keys it was not told about.
    QString iniPath() const;
    QString settingsPath() const;
    TLoadSource* textSource() const { return m_textSource.get(); }
    MessageTranslator* messageTranslator() const { return m_messages.get(); }
    QString statusPanelText(int panel) const;
    void setFastKeyDialog(TForm_FastKey* dialog);
    void setConfigDialog(TForm_Config* dialog) { m_configDialog = dialog; }
    void setAboutDialog(TForm_About* dialog) { m_aboutDialog = dialog; }
    // The plot window's plot, fed with every reading while it shows.
    using PlotFeed = std::function<void(double seconds, double voltage, double current, double dvm)>;
    void setPlotFeed(PlotFeed feed) { m_plotFeed = std::move(feed); }
    void setDisplayPlot(TForm_DisplayPlot* window) { m_displayPlot = window; }
    // Shows the trend large in the plot window, fed with every reading while it shows.
    void iPlotVoltage_CurrentDblClick();
    // A localised text, or the built-in one where the language file has none.
    QString text(int index, const QString& builtIn) const;

    // Start-up, layout and shutdown.
    void InitState();
    void FormShow();
    void FormResize();
    void FormClose();
    void TeThemePageControl1Change(int page);
    void SetControlGroupsEnabled(bool enabled) override;

    // Settings and parameter files.
    void LoadSettingsFile(const QString& path);
    void SaveSettingsFile(const QString& path);
    void tbSaveClick();
    void tbOpenClick();
    void tbConfigClick();
    void ApplyKnobSteps();
    void ApplyMainWindowTexts();
    // "Kelvane - <port>"; on the simulated supply "Kelvane - Simulated supply <model> (SIM)".
    void updateTitle();
    bool onSimulatedSupply() const;
    // The port in use as the title and status bar name it: HOST:PORT for a supply on the LAN.
    QString portTitle() const;
    // [Link] Address of Kelvane.ini: where the port "LAN" connects.
    QString lanAddress() const;
    // Stands in for the system's resolver (tests); set before the link first opens.
    void setHostLookups(HostLookupFactory lookups) { m_hostLookups = std::move(lookups); }
    void installTranslators();
    // The keypad's setting range with its unit: the voltage's with SET CV, else the current's.
    QString keypadRange() const;

    // Front panel.
    void iKnob_VoltagePositionChangeFinished();
    void iKnob_CurrentPositionChangeFinished();
    void iSwitchToggle_OutputOnOffChange();
    void iSwitchToggle_SensOnOffChange();
    void Button14Click(int digit);
    void Button25Click();
    void Button17Click();
    void Button26Click();
    void tbFastKey1MouseDown(QToolButton* sender, Qt::MouseButton button);

    // Bench safety: the one holder of the setpoints, the limits and the output switch.
    // Knob, Setup readout and (under SET CV / SET CC) the keypad readout show a setpoint
    // just sent; the next knob step starts from it.
    void holdSetpoint(Quantity quantity, double value);
    // A setting line on its way to the queue (a sequence's step): the panel follows it.
    void followQueuedSetting(const QByteArray& line);
    // A script client's VOLT or CURR: within the limit in force it is set as the keypad
    // would set it and nothing is returned; above it nothing is sent and the refusal is
    // returned for the client.
    // The server sends the client's own line (queueLine false); otherwise the keypad's goes.
    QString applyScriptSetting(Quantity quantity, double value, bool queueLine = true);

    // The SCPI server for scripts, as the settings and command line ask; off by default.
    void startScpiServer(const struct ScpiServerConfig& config);
    ScpiServer* scpiServer() const { return m_scpi.get(); }
    // Switches the output off at once: any sequence stops, waiting settings are dropped.
    void Button_OutputOffClick();
    // [Limits] of Kelvane.ini read afresh and applied to the knobs' ranges.
    void LoadUserLimits();
    const SetpointLimits& setpointLimits() const { return m_limits; }
    // With ConfirmStepVolts and the output on, a large voltage jump asks first; true to go on.
    bool confirmVoltageStep(double newVolts);
    // A sequence's values against the limits in force; false (with a message) when one breaks them.
    bool scanWithinLimits();
    bool tableWithinLimits(const StepTable& table, const QList<std::pair<int, Quantity>>& columns, const QString& refusal);
    void showOperatingMode();

    // Help menu and About window.
    void tbHelpMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, const QPoint& position);
    void MenuHelpConnextClick();
    void MenuHelpAboutClick();
    QString helpFilePath() const;
    HelpWindow* helpWindow() const { return m_helpWindow; }

    // Sequencers.
    void TeThemeButton_VoltScanRunClick();
    void Timer_VoltScanTimer();
    void TeThemeButton_VoltScanStopClick();
    void TeThemeButton_RunPorgramRunClick();
    void Timer_RunProgramTimer();
    void TeThemeButton_RunProgramStopClick();
    void TeThemeRadioGroupRunClick();
    VoltageScan& voltageScan() { return *m_scan; }
    ListProgram& listProgram() { return *m_program; }
    ProgramStepTable& programSteps() { return *m_programSteps; }
    GoNgStepTable& goNgSteps() { return *m_goNgSteps; }
    void TeThemeStringGridListEditingDone(int row, int column);
    void MenuListItemAppendClick();
    void MenuListItemInsertClick();
    void MenuListItemDeleteClick();
    void NumberProgramSteps();
    void TeThemeStringGridGoNgEditingDone(int row, int column);
    void MenuItemGoNgAppendClick();
    void MenuItemGoNgInsertClick();
    void MenuItemGoNgDeleteClick();
    void NumberGoNgSteps();
    void TeThemeButton_GoNGRunClick();
    void Timer_RunGoNGTimer();
    void TeThemeButton_GoNGStopClick();
    void StoreGoNGResults();
    void TeThemeButton_ReportOperationClick();
    void TeThemeEdit2ReturnPressed();
    // Why no sequence may start now because no instrument answers; empty when one does.
    QString instrumentProblem() const;
    GoNgTest& goNgTest() { return *m_goNg; }
    // The folder that holds the record folder "Db": the settings folder.
    QString recordsBaseDir() const { return m_dataDir; }
    // Central records ([Records] of Kelvane.ini): null when no server is set.
    CentralRecords* centralRecords() const { return m_central.get(); }
    void startCentralRecords();
    void showCentralWaiting(int count);
    // Shows the GO/NG table window modally over the given record folder.
    using RecordTablesWindow = std::function<void(const QString& recordFolder)>;
    void setRecordTablesWindow(RecordTablesWindow show) { m_showRecordTables = std::move(show); }

    // LinkView
    bool voltageKnobEnabled() const override;
    void flipTxLed() override;
    void flipRxLed() override;
    void showPresentVoltage(double value) override;
    void showPresentCurrent(double value) override;
    void showDvm(double value) override;
    void PlotReadings() override;
    void readBackVoltage(double value) override;
    void readBackCurrent(double value) override;
    void showSetupVoltage(double value) override;
    void showSetupCurrent(double value) override;
    void setOutputToggle(bool on) override;
    void gradeCurrent(double current) override;
    void markReadingsStale() override;
    void showModel(const QString& modelName) override;
    void applyModelLimits(const ModelLimits& limits) override;
    void reportProblem(const QString& message) override;
    QString instrumentLost(bool portFailed) override;
    void showLinkState(LinkState state, const QString& portName, const QString& reason) override;
    void readingPairReplied(const QByteArray& voltage, const QByteArray& current) override;
    void dvmReplied(const QByteArray& dvm) override;

    // The data log. A folder given here (--log) logs this run there and leaves Kelvane.ini
    // as it is; otherwise [Log] of Kelvane.ini says whether and where.
    void setLogFolderForRun(const QString& folder) { m_logFolderForRun = folder; }
    QString logFolder() const;
    bool isLogging() const;
    void actionLogReadingsExecute(bool on);
    void startLogging();
    void stopLogging();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildControls();
    void buildToolBar();
    void buildPlotGroup();
    void buildVoltageGroup();
    void buildCurrentGroup();
    void buildSetpointGroup(const struct SetpointGroupParts& parts);
    void buildControlGroup();
    void buildPageControl();
    void buildQuickSetPage(QWidget* page);
    void buildProgramPage(QWidget* page);
    void buildGoNgPage(QWidget* page);
    void buildRunPanels();
    void buildStatusBar();
    void arrangeStatusBar();
    void buildSafetyControls();
    void showScpiClients(int count);
    void applyLimitRanges();
    void reportClamp(Quantity quantity, double typed, const QString& holder);
    void buildSequencers();
    ScanSettings scanSettings() const;
    ProgramOptions programOptions() const;
    void VoltScanEnded();
    void RunProgramPassEnded();
    void RunProgramEnded();
    void GoNGRunEnded(bool record);
    void GoNGResultsCleared();
    void connectHandlers();
    void buildHelpMenu();
    struct SettingsImage settingsImage() const;
    QWidget* place(QWidget* widget, QWidget* parent, int x, int y, int w, int h);

public:
    // Controls, named as the program's documentation names them.
    QGroupBox* TeThemeGroupBox_ToolBar = nullptr;
    QPushButton* tbConfig = nullptr;
    QPushButton* tbSave = nullptr;
    QPushButton* tbOpen = nullptr;
    QPushButton* tbHelp = nullptr;
    QAction* actionLogReadings = nullptr;
    QPushButton* tbLogReadings = nullptr;
    QLabel* statusLogPanel = nullptr;
    QMenu* PopupMenuHelp = nullptr;
    QAction* MenuHelpConnext = nullptr;
    QAction* MenuHelpAbout = nullptr;
    SevenSegmentReadout* iSevenSegmentAnalog_DVM = nullptr;
    QGroupBox* TeThemeGroupBox16 = nullptr;
    TrendPlot* iPlotVoltage_Current = nullptr;
    QGroupBox* TeThemeGroupBox6 = nullptr;
    Knob* iKnob_Voltage = nullptr;
    SevenSegmentReadout* iSevenSegmentAnalog_PresentVoltage = nullptr;
    SevenSegmentReadout* iSevenSegmentAnalog_SteupVoltage = nullptr;
    QLabel* TeThemeLabel3 = nullptr;
    QLabel* TeThemeLabel4 = nullptr;
    QLabel* TeThemeLabel5 = nullptr;
    QGroupBox* TeThemeGroupBox9 = nullptr;
    Knob* iKnob_Current = nullptr;
    SevenSegmentReadout* iSevenSegmentAnalog_PresentCurrent = nullptr;
    SevenSegmentReadout* iSevenSegmentAnalog_SteupCurrent = nullptr;
    QLabel* TeThemeLabel11 = nullptr;
    QLabel* TeThemeLabel12 = nullptr;
    QLabel* TeThemeLabel15 = nullptr;
    QGroupBox* TeThemeGroupBoxCtrl = nullptr;
    ToggleSwitch* iSwitchToggle_OutputOnOff = nullptr;
    ToggleSwitch* iSwitchToggle_SensOnOff = nullptr;
    QLabel* TeThemeLabel6 = nullptr;
    QLabel* TeThemeLabel8 = nullptr;
    QLabel* TeThemeLabel9 = nullptr;
    QLabel* TeThemeLabel10 = nullptr;
    Led* iLedRectangleRx = nullptr;
    Led* iLedRectangleTx = nullptr;
    QLabel* StaticText16 = nullptr;
    QTabWidget* TeThemePageControl1 = nullptr;
    QGroupBox* TeThemeGroupBoxFastKey = nullptr;
    QToolButton* tbFastKey[10] = {};
    QButtonGroup* fastKeyGroup = nullptr;
    QGroupBox* TeThemeGroupBox11 = nullptr;
    QLabel* StaticText22 = nullptr;
    QLabel* StaticText23 = nullptr;
    QLabel* StaticText24 = nullptr;
    QLabel* StaticText25 = nullptr;
    NumericEdit* iAnalogOutput_ScanVoltStart = nullptr;
    NumericEdit* iAnalogOutput_ScanVoltStop = nullptr;
    NumericEdit* iAnalogOutput_ScanVoltStep = nullptr;
    NumericEdit* iAnalogOutput_ScanVoltDelay = nullptr;
    QGroupBox* TeThemeGroupBox_SetValue = nullptr;
    SevenSegmentReadout* iSevenSegmentAnalog_EnterValue = nullptr;
    QRadioButton* TeThemeRadioButton3 = nullptr;
    QRadioButton* TeThemeRadioButton4 = nullptr;
    QPushButton* Button14 = nullptr; // digit buttons share one handler; the digit is the tag
    QPushButton* Button17 = nullptr;
    QPushButton* Button25 = nullptr;
    QPushButton* Button26 = nullptr;
    QLabel* StaticText27 = nullptr;
    QComboBox* ComboBox_ProgramTimeUnits = nullptr;
    StepGrid* TeThemeStringGridList = nullptr;
    QMenu* PopupMenuList = nullptr;
    QAction* MenuListItemAppend = nullptr;
    QAction* MenuListItemInsert = nullptr;
    QAction* MenuListItemDelete = nullptr;
    QGroupBox* TeThemeRadioGroupRun = nullptr;
    QButtonGroup* runTimesGroup = nullptr;
    QRadioButton* runTimesButtons[3] = {};
    QSpinBox* TeThemeSpinEdit = nullptr;
    QLabel* StaticText28 = nullptr;
    QComboBox* ComboBox_GoNGTimeUnits = nullptr;
    StepGrid* TeThemeStringGridGoNg = nullptr;
    QMenu* PopupMenuGoNg = nullptr;
    QAction* MenuItemGoNgAppend = nullptr;
    QAction* MenuItemGoNgInsert = nullptr;
    QAction* MenuItemGoNgDelete = nullptr;
    QLabel* TeThemeLabel16 = nullptr;
    QLineEdit* TeThemeEdit2 = nullptr;
    QWidget* Panel_ScanVoltageCommandPanel = nullptr;
    QPushButton* TeThemeButton_VoltScanRun = nullptr;
    QPushButton* TeThemeButton_VoltScanStop = nullptr;
    QWidget* Panel_RunProgramPanel = nullptr;
    QLabel* Label_RunTimes = nullptr;
    QPushButton* TeThemeButton_RunPorgramRun = nullptr;
    QPushButton* TeThemeButton_RunProgramStop = nullptr;
    QWidget* Panel_GoNGRun = nullptr;
    QPushButton* TeThemeButton_GoNGRun = nullptr;
    QPushButton* TeThemeButton_GoNGStop = nullptr;
    QPushButton* TeThemeButton_ReportOperation = nullptr;
    QPushButton* Button_OutputOff = nullptr;
    QAction* Action_OutputOff = nullptr;
    QLabel* Label_OperatingMode = nullptr;
    QWidget* TeThemeStatusBar = nullptr;
    QLabel* statusPanels[2] = {};
    DataLogWriter* m_dataLog = nullptr;
    QString m_logFolderForRun;
    QByteArray m_lastDvmReply;
    bool m_setVoltageKnown = false;
    bool m_setCurrentKnown = false;
    bool m_outputKnown = false;
    void logFailed(const QString& message);
    QLabel* Label_ScpiClients = nullptr;
    QLabel* Label_CentralWaiting = nullptr; // runs waiting for the records server
    StepTimer* Timer_VoltScan = nullptr;
    StepTimer* Timer_RunProgram = nullptr;
    StepTimer* Timer_RunGoNG = nullptr;

private:
    TMainState m_state;
    QString m_programDir;
    QString m_dataDir;
    std::unique_ptr<PowerLink> m_link;
    // Goes before the link: it leaves the link's client path as it goes.
    std::unique_ptr<ScpiServer> m_scpi;
    std::unique_ptr<TLoadSource> m_textSource;
    std::unique_ptr<MessageTranslator> m_messages;
    std::vector<std::unique_ptr<QTranslator>> m_qtTranslators;
    std::unique_ptr<LayoutScaler> m_scaler;
    ProgramStepTable* m_programSteps = nullptr;
    GoNgStepTable* m_goNgSteps = nullptr;
    VoltageScan* m_scan = nullptr;
    ListProgram* m_program = nullptr;
    GoNgTest* m_goNg = nullptr;
    // A finished run as it ended, kept until it is recorded (its store may fail).
    struct KeptRun {
        QList<GoNgStore::Row> rows;
        GoNgStore::RunData run;
        QStringList missing; // rows without a reading of their own, and why
    };
    std::optional<KeptRun> m_goNgKept;
    QDateTime m_goNgStarted;
    bool m_goNgRecordedOnEnter = false;
    // Where the run's end message goes instead of a message box (into the link's message).
    QStringList* m_goNgMessages = nullptr;
    bool m_outputOffNote = false;
    QString m_statusBeforeRun;
    RecordTablesWindow m_showRecordTables;
    std::unique_ptr<CentralRecords> m_central;
    TForm_FastKey* m_fastKeyDialog = nullptr;
    TForm_Config* m_configDialog = nullptr;
    TForm_About* m_aboutDialog = nullptr;
    HelpWindow* m_helpWindow = nullptr;
    PlotFeed m_plotFeed;
    TForm_DisplayPlot* m_displayPlot = nullptr;
    QElapsedTimer m_plotClock;
    bool m_shownOnce = false;
    SetpointLimits m_limits;
    // No instrument answers: the lamps stay dark until the next reading.
    bool m_lampsDark = true;
    int m_shownOperatingMode = -1; // none shown yet
    QString m_modelName; // as identified on the port now open; empty before that
    HostLookupFactory m_hostLookups;
    QString m_heldLanAddress; // an address Kelvane.ini could not take, used until the end
};

// The main window's life: creation, showing, resizing, closing, and the state that
// the rest of the program reads through it.
#include "app/TForm_Main.h"
#include "remote/ScpiServer.h"

#include "app/DataFolder.h"
#include "app/ErrorDisplay.h"
#include "app/LayoutScaler.h"
#include "app/PortFactory.h"
#include "app/TrendPlot.h"
#include "core/AnsiCodePage.h"
#include "core/CommandText.h"
#include "link/ModelTable.h"
#include "core/ReadNumber.h"
#include "panel/Knob.h"
#include "panel/Led.h"
#include "panel/NumericEdit.h"
#include "panel/SevenSegmentReadout.h"
#include "app/TForm_FastKey.h"
#include "records/TForm_DisplayPlot.h"
#include "panel/ToggleSwitch.h"
#include "panel/StepGrid.h"
#include "sequencers/StepTableModel.h"
#include "sequencers/StepTimer.h"
#include "settings/LanguageId.h"
#include "settings/MessageTranslator.h"
#include "settings/TLoadSource.h"
#include "link/LanAddress.h"
#include "settings/LinkAddressFile.h"
#include "store/DataLogWriter.h"
#include "sim/SimPort.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QSettings>
#include <QLibraryInfo>
#include <QTranslator>
#include <QStandardPaths>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>

// Passes an empty settings folder, so the full constructor chooses the folder itself.
TForm_Main::TForm_Main(const QString& programDir, PowerLink::PortFactory portFactory, QWidget* parent)
    : TForm_Main(programDir, QString(), std::move(portFactory), parent)
{
}

TForm_Main::TForm_Main(const QString& programDir, const QString& settingsDir, PowerLink::PortFactory portFactory,
    QWidget* parent)
    : QWidget(parent)
    , m_programDir(programDir)
    , m_dataDir(settingsDir)
{
    setObjectName(QStringLiteral("Form_Main"));
    // With no settings folder given, chooseDataFolder decides between the program folder and the
    // user's AppDataLocation, using whether the program folder can be written; a non-empty notice
    // tells the user which folder was chosen.
    if (m_dataDir.isEmpty()) {
        const DataFolder data = chooseDataFolder(programDir,
            QStandardPaths::writableLocation(QStandardPaths::AppDataLocation), isWritableFolder(programDir));
        m_dataDir = data.path;
        if (!data.notice.isEmpty())
            showNotice(this, data.notice);
    }
    // Without a port factory, the default one reads the LAN address through lanAddress() each time
    // it is called. It takes its host lookup from m_hostLookups when that is set and from the
    // system otherwise, so setHostLookups still takes effect after construction.
    if (!portFactory)
        portFactory = defaultPortFactory([this] { return lanAddress(); }, [this]() -> std::unique_ptr<HostLookup> {
            if (m_hostLookups)
                return m_hostLookups();
            return std::make_unique<SystemHostLookup>();
        });
    // The link works on m_state and reports through this window as its LinkView.
    m_link = std::make_unique<PowerLink>(m_state, *this, std::move(portFactory));
    m_link->setProgramDir(programDir);
    // PlotReadings' times and the plot window's clock origin are both measured from this start.
    m_plotClock.start();

    // InitState writes to the scan boxes and reloads the step tables, so the controls must be
    // built first.
    buildControls();
    InitState();
    connectHandlers();
    buildHelpMenu();
    // The scan's start and stop are settings: the user's voltage limit bounds them at Run.
    reportUnreadableEntries(this, [this](const NumericEdit* box) {
        return box == iAnalogOutput_ScanVoltStart || box == iAnalogOutput_ScanVoltStop
            ? userLimitRange(m_limits, Quantity::Voltage) : QString();
    });

    // The texts are chosen from the system locale's language and the ANSI code page, and are
    // loaded only once the controls exist to receive them.
    m_textSource = std::make_unique<TLoadSource>(programDir, languageIdForLocale(QLocale::system()), ansiCodePage());
    m_textSource->LoadTexts();
    // Must follow LoadTexts: installTranslators reads the source's Found and SourceName.
    installTranslators();
    ApplyMainWindowTexts();
    // A problem with the language file is reported only after the window already has its words.
    if (!m_textSource->problem().isEmpty())
        reportProblem(m_textSource->problem());

    // The settings file and the user limits are loaded in separate runGuarded calls, with the
    // settings first.
    runGuarded(this, [this] { LoadSettingsFile(settingsPath()); });
    runGuarded(this, [this] { LoadUserLimits(); });
    startCentralRecords();
    markReadingsStale(); // nothing has been read yet
    showOperatingMode();
    updateTitle();
    resize(DesignWidth, DesignHeight);
}

TForm_Main::~TForm_Main()
{
    // A cell editor still open commits its text as the window goes away; the grids go first,
    // while the knobs their limits come from and the step records still exist.
    delete TeThemeStringGridList;
    delete TeThemeStringGridGoNg;
}

// A null dialog is allowed; applyModelLimits then skips the dialog.
void TForm_Main::setFastKeyDialog(TForm_FastKey* dialog)
{
    m_fastKeyDialog = dialog;
    if (!dialog)
        return;
    // The dialog gets a copy of the limits in force at this moment.
    dialog->setRangeLimits(m_limits);
    // A clamped entry in either dialog box is reported with "the box" as its holder.
    connect(dialog->iAnalogOutput_Ch1FastKeyV, &NumericEdit::entryClamped, this,
        [this](double typed) { reportClamp(Quantity::Voltage, typed, tr("the box")); });
    connect(dialog->iAnalogOutput_Ch1FastKeyA, &NumericEdit::entryClamped, this,
        [this](double typed) { reportClamp(Quantity::Current, typed, tr("the box")); });
}

void TForm_Main::installTranslators()
{
    // The messages come from the language's second file; Qt's own dialogs and buttons
    // from Qt's translations for the same language.
    m_messages = std::make_unique<MessageTranslator>(m_programDir, m_textSource->SourceName, ansiCodePage());
    QCoreApplication::installTranslator(m_messages.get());
    // Qt's own translations are loaded only when a language file was found and it is not the
    // fallback. Each catalogue that loads is installed and kept in m_qtTranslators for the
    // window's life; one that fails to load is dropped.
    if (m_textSource->Found && m_textSource->SourceName != TLoadSource::FallbackName) {
        const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
        for (const char* catalogue : {"qtbase", "qt_help"}) {
            auto translator = std::make_unique<QTranslator>();
            if (translator->load(QLocale(), QLatin1String(catalogue), QStringLiteral("_"), folder)) {
                QCoreApplication::installTranslator(translator.get());
                m_qtTranslators.push_back(std::move(translator));
            }
        }
    }
}

// Config.dat and Kelvane.ini both sit in the settings folder and never in the program folder.
QString TForm_Main::settingsPath() const { return QDir(m_dataDir).filePath(QStringLiteral("Config.dat")); }

QString TForm_Main::iniPath() const { return QDir(m_dataDir).filePath(QStringLiteral("Kelvane.ini")); }

QString TForm_Main::text(int index, const QString& builtIn) const
{
    // An empty text is a number not yet written in this language's file.
    const QString t = m_textSource && m_textSource->hasText(index) ? m_textSource->GetText(index) : QString();
    return t.isEmpty() ? builtIn : t;
}

QString TForm_Main::statusPanelText(int panel) const
{
    // Only panels 0 and 1 exist; any other index gives an empty string.
    return panel >= 0 && panel < 2 ? statusPanels[panel]->text() : QString();
}

void TForm_Main::InitState()
{
    // Resets the whole state and reloads both step tables so the grids show the emptied lists. The
    // scan then defaults to start 1, stop 6, step 1 and delay 1.
    m_state = TMainState{};
    m_programSteps->reload();
    m_goNgSteps->reload();
    iAnalogOutput_ScanVoltStart->setValue(1);
    iAnalogOutput_ScanVoltStop->setValue(6);
    iAnalogOutput_ScanVoltStep->setValue(1);
    iAnalogOutput_ScanVoltDelay->setValue(1);
}

void TForm_Main::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Only the first show starts the link; later shows, such as after a restore, do not open it
    // again.
    if (!m_shownOnce) {
        m_shownOnce = true;
        // Opening the link waits with events running; let the window finish appearing first.
        QTimer::singleShot(0, this, [this] { FormShow(); });
    }
}

void TForm_Main::FormShow()
{
    // The control groups start disabled; SetControlGroupsEnabled, as a LinkView override, is how
    // the link can enable them again.
    SetControlGroupsEnabled(false);
    // The log starts before the link, so that a folder that cannot be written is known
    // before the first reading.
    if (!m_logFolderForRun.isEmpty() || QSettings(iniPath(), QSettings::IniFormat).value(QStringLiteral("Log/Enabled")).toBool())
        startLogging();
    // A close that arrives before this deferred call runs sets Closing and keeps the link shut.
    // With no port chosen, the status bar shows text 105 instead.
    if (!m_link->linkPortName().isEmpty() && !m_state.Closing)
        m_link->OpenLink();
    else if (m_link->linkPortName().isEmpty())
        showLinkState(LinkState::NotConnected, {}, text(105, QStringLiteral("no port chosen")));
}

void TForm_Main::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    FormResize();
}

void TForm_Main::FormResize()
{
    // Scales the layout to the new size, then derives sizes from the scaler's ratios.
    m_scaler->scaleTo(size());
    m_scaler->applyFont(this);
    arrangeStatusBar();
    // The icon is 18 px at design size, scaled by the smaller ratio and never below 16. For
    // example, ratio 1.5 gives 27 and ratio 0.5 gives 9, raised to 16.
    const int icon = qMax(16, qRound(18 * qMin(m_scaler->ratioX(), m_scaler->ratioY())));
    for (QPushButton* b : {tbConfig, tbSave, tbOpen, tbHelp})
        b->setIconSize(QSize(icon, icon));
    // The row heights of 23 and 21 px follow the vertical ratio only, with the same 16 px floor.
    TeThemeStringGridList->setRowHeightPx(qMax(16, qRound(23 * m_scaler->ratioY())));
    TeThemeStringGridGoNg->setRowHeightPx(qMax(16, qRound(21 * m_scaler->ratioY())));
    TeThemeStringGridList->spreadColumns();
    TeThemeStringGridGoNg->setDataColumnWidth(qRound(StepGrid::DesignColumnWidth * m_scaler->ratioX()));
    // Raising keeps the run panels above their siblings after the resize.
    for (QWidget* panel : {Panel_ScanVoltageCommandPanel, Panel_RunProgramPanel, Panel_GoNGRun})
        panel->raise();
}

void TForm_Main::closeEvent(QCloseEvent* event)
{
    FormClose();
    event->accept();
}

void TForm_Main::FormClose()
{
    // Closing makes this run once, even when closeEvent follows an explicit FormClose.
    if (m_state.Closing)
        return;
    m_state.Closing = true;
    // The timers stop first so that no sequence step is sent while the port is being closed. The
    // link is then suspended before the port closes, and the log stops before the settings are
    // saved.
    for (StepTimer* t : {Timer_VoltScan, Timer_RunProgram, Timer_RunGoNG})
        t->stop();
    m_link->SuspendLink();
    m_link->closePort();
    if (m_dataLog)
        m_dataLog->stop();
    runGuarded(this, [this] { SaveSettingsFile(settingsPath()); });
    // The step lists are emptied only after the settings have been saved.
    m_state.ProgramSteps.clear();
    m_state.GoNgSteps.clear();
    m_programSteps->reload();
    m_goNgSteps->reload();
}

void TForm_Main::TeThemePageControl1Change(int page)
{
    // Page changes that arrive before the run panels are built are ignored.
    if (!Panel_ScanVoltageCommandPanel || !Panel_RunProgramPanel || !Panel_GoNGRun)
        return;
    Panel_ScanVoltageCommandPanel->hide();
    Panel_RunProgramPanel->hide();
    Panel_GoNGRun->hide();
    // Page 0 shows the scan panel, page 1 the program panel, and any other page the GO/NG panel.
    QWidget* shown = page == 0 ? Panel_ScanVoltageCommandPanel : page == 1 ? Panel_RunProgramPanel : Panel_GoNGRun;
    shown->show();
    shown->raise();
}

void TForm_Main::SetControlGroupsEnabled(bool enabled)
{
    TeThemeGroupBoxFastKey->setEnabled(enabled);
    iKnob_Voltage->setEnabled(enabled);
    iKnob_Current->setEnabled(enabled);
    TeThemeGroupBoxCtrl->setEnabled(enabled);
    TeThemeGroupBox_SetValue->setEnabled(enabled);
}

// ---- What the link shows ----

bool TForm_Main::voltageKnobEnabled() const { return iKnob_Voltage->isEnabled(); }
// While no instrument answers the lamps stay dark: a lamp flipping at every re-sent
// query would look like a live line.
void TForm_Main::flipTxLed()
{
    if (!m_lampsDark)
        iLedRectangleTx->toggle();
}

void TForm_Main::flipRxLed()
{
    if (!m_lampsDark)
        iLedRectangleRx->toggle();
}

namespace {
void showReading(SevenSegmentReadout* readout, double value)
{
    // The stale mark and its tooltip are cleared only on a stale readout, so an ordinary reading
    // leaves the tooltip untouched.
    readout->setValue(value);
    if (readout->isStale()) {
        readout->setStale(false);
        readout->setToolTip(QString());
    }
}
} // namespace

void TForm_Main::showPresentVoltage(double value)
{
    showReading(iSevenSegmentAnalog_PresentVoltage, value);
    // Any reading counts as an answer and lights the lamps again.
    m_lampsDark = false;
}

void TForm_Main::showPresentCurrent(double value)
{
    showReading(iSevenSegmentAnalog_PresentCurrent, value);
    m_lampsDark = false;
    // A pair of readings is complete with the current (the voltage is asked first).
    showOperatingMode();
}

void TForm_Main::showDvm(double value)
{
    showReading(iSevenSegmentAnalog_DVM, value);
    m_lampsDark = false;
}

void TForm_Main::showSetupVoltage(double value) { iSevenSegmentAnalog_SteupVoltage->setValue(value); }
void TForm_Main::showSetupCurrent(double value) { iSevenSegmentAnalog_SteupCurrent->setValue(value); }

void TForm_Main::PlotReadings()
{
    // Whole microseconds: the plot keeps the times as integer ticks.
    const double seconds = double(m_plotClock.nsecsElapsed() / 1000) / 1e6;
    iPlotVoltage_Current->addPoint(seconds, iSevenSegmentAnalog_PresentVoltage->value(),
        iSevenSegmentAnalog_PresentCurrent->value(), iSevenSegmentAnalog_DVM->value());
    if (m_plotFeed)
        m_plotFeed(seconds, iSevenSegmentAnalog_PresentVoltage->value(), iSevenSegmentAnalog_PresentCurrent->value(),
            iSevenSegmentAnalog_DVM->value());
}

void TForm_Main::iPlotVoltage_CurrentDblClick()
{
    // Nothing happens without a plot window or while it is already showing.
    if (!m_displayPlot || m_displayPlot->isVisible())
        return;
    ChannelPlot* plot = m_displayPlot->iPlotScanVoltage;
    plot->clearChannels();
    plot->copyChannelsFrom(*iPlotVoltage_Current);
    // Zero on the time axis is when the plot clock started: the base of clock time.
    m_displayPlot->setClockOrigin(QDateTime::currentDateTime().addMSecs(-m_plotClock.elapsed()));
    setPlotFeed([plot](double seconds, double voltage, double current, double dvm) {
        plot->addReading(seconds, voltage, current, dvm);
    });
    // exec is modal, so the feed is cleared as soon as the window closes.
    m_displayPlot->exec();
    setPlotFeed({});
}

// Read-back setpoints go through holdSetpoint, the one holder of the setpoints.
void TForm_Main::readBackVoltage(double value) { holdSetpoint(Quantity::Voltage, value); }

void TForm_Main::readBackCurrent(double value) { holdSetpoint(Quantity::Current, value); }

void TForm_Main::setOutputToggle(bool on)
{
    // Records that the instrument has reported the output state at least once.
    m_outputKnown = true;
    iSwitchToggle_OutputOnOff->setActive(on);
}

void TForm_Main::gradeCurrent(double current)
{
    // A grade is written to row StepIndex + 1 only when gradeCurrentRow returns one.
    if (const std::optional<GoNgGrade> grade = m_goNg->gradeCurrentRow(current)) {
        m_goNgSteps->setResult(m_state.StepIndex + 1, grade->measured, grade->verdict);
    }
}

void TForm_Main::showModel(const QString& modelName)
{
    // The model name is kept both with the limits and for the title, which it enters through
    // updateTitle.
    m_limits.modelName = modelName;
    m_modelName = modelName;
    statusPanels[0]->setText(text(58, QStringLiteral("Connected model:")) + QLatin1Char(' ') + modelName + QLatin1Char(' '));
    // The simulated supply answers like an instrument; the status bar says that none is there.
    statusPanels[1]->setText(onSimulatedSupply() ? text(98, QStringLiteral("Simulated supply: no instrument attached"))
                                                 : text(59, QStringLiteral("Instrument identified")));
    updateTitle();
}

bool TForm_Main::onSimulatedSupply() const { return SimPort::isSimName(m_link->linkPortName()); }

QString TForm_Main::lanAddress() const
{
    // An address Kelvane.ini could not take, once held, is used instead of the file's.
    return m_heldLanAddress.isEmpty() ? readLinkAddress(iniPath()) : m_heldLanAddress;
}

QString TForm_Main::portTitle() const
{
    // The LAN name takes its address from lanAddress(), a TCP name is its own address, and any
    // other name is shown as it is.
    const QString name = m_link->linkPortName();
    QString address;
    if (LanAddress::isLanName(name))
        address = lanAddress();
    else if (LanAddress::isTcpName(name))
        address = name;
    else
        return name;
    const std::optional<LanAddress> parsed = LanAddress::parse(address);
    // A parsed address shows as its label. An unparsable one is shown raw, or the port name is
    // shown when the address is empty.
    return parsed ? parsed->label() : address.isEmpty() ? name : address;
}

void TForm_Main::updateTitle()
{
    QString title = text(0, QStringLiteral("Kelvane"));
    const QString port = portTitle();
    // On the simulated supply with no model yet, the title reads "Kelvane - Simulated supply
    // (SIM)".
    if (onSimulatedSupply()) {
        QString supply = text(99, QStringLiteral("Simulated supply"));
        if (!m_modelName.isEmpty())
            supply += QLatin1Char(' ') + m_modelName;
        title += QStringLiteral(" - %1 (%2)").arg(supply, port);
    } else if (!port.isEmpty()) {
        title += QStringLiteral(" - ") + port;
    }
    setWindowTitle(title);
}

void TForm_Main::applyModelLimits(const ModelLimits& limits)
{
    // Negative maxima from a damaged table end at 0, as the knobs always did.
    m_limits.modelMaxVoltage = qMax(0.0, limits.maxVoltage);
    m_limits.modelMaxCurrent = qMax(0.0, limits.maxCurrent);
    applyLimitRanges();
    // The scan's start, stop and step boxes take the model's voltage maximum; the delay box is
    // left unbounded by it.
    for (NumericEdit* box : {iAnalogOutput_ScanVoltStart, iAnalogOutput_ScanVoltStop, iAnalogOutput_ScanVoltStep})
        box->setMaximum(m_limits.modelMaxVoltage);
    if (m_fastKeyDialog)
        m_fastKeyDialog->setLimits(m_limits.modelMaxVoltage, m_limits.modelMaxCurrent);
}

void TForm_Main::reportProblem(const QString& message) { showErrorMessage(this, message); }

void TForm_Main::showLinkState(LinkState state, const QString& portName, const QString& reason)
{
    // The model stays on the status bar only while the port it was read from is open.
    m_modelName.clear();
    switch (state) {
    case LinkState::Opened:
        statusPanels[0]->setText(text(100, QStringLiteral("Connected to %1")).arg(portName));
        statusPanels[1]->setText(text(60, QStringLiteral("Waiting for the instrument...")));
        break;
    case LinkState::Reopened:
        statusPanels[0]->setText(text(101, QStringLiteral("Reconnected to %1")).arg(portName));
        statusPanels[1]->setText(text(60, QStringLiteral("Waiting for the instrument...")));
        break;
    case LinkState::NotConnected:
        // With port "X" and reason "busy" this reads "Not connected: X (busy)"; with no port it
        // reads "Not connected (busy)".
        statusPanels[0]->setText(portName.isEmpty() ? text(102, QStringLiteral("Not connected (%1)")).arg(reason)
                                                    : text(103, QStringLiteral("Not connected: %1 (%2)")).arg(portName, reason));
        statusPanels[1]->clear();
        break;
    case LinkState::Retrying:
        statusPanels[0]->setText(text(104, QStringLiteral("Disconnected, retrying %1")).arg(portName));
        statusPanels[1]->clear();
        break;
    }
    // The title follows each change of link state.
    updateTitle();
}

// Bench safety on the main window: the panel shows every setpoint sent, typed values are
// never clamped in silence, the user's limits in Kelvane.ini hold on every path, large
// jumps ask first, Output Off always answers, and the operating mode is inferred.
// Without a port where the queue is what counts; against kelvane-sim where lines must
// reach the supply.
#include "app/ErrorDisplay.h"
#include "app/TForm_Config.h"
#include "app/TForm_FastKey.h"
#include "app/TForm_Main.h"
#include "core/CommandText.h"
#include "core/OperatingMode.h"
#include "link/ModelTable.h"
#include "panel/Knob.h"
#include "panel/NumericEdit.h"
#include "panel/SevenSegmentReadout.h"
#include "panel/StepGrid.h"
#include "panel/ToggleSwitch.h"
#include "sequencers/StepTableModel.h"
#include "settings/UserLimitsFile.h"
#include "support/DialogAnswerer.h"
#include "support/ProgramFolder.h"
#include "support/SimProcess.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QWheelEvent>
#include <QtTest>

using Lines = QList<QByteArray>;

namespace {

// Replaces the whole of Kelvane.ini in the program folder with text. The file is flushed and
// closed when ini goes out of scope.
void writeIni(const ProgramFolder& folder, const QByteArray& text)
{
    QFile ini(folder.file(QStringLiteral("Kelvane.ini")));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write(text);
}

// The setting lines waiting in the queue (polls left out).
Lines settingLines(const TForm_Main& form)
{
    // Only lines that carry the ";:SYST:ERR?" suffix count as settings, so "OUTP 0;:SYST:ERR?\n"
    // is kept and a bare poll such as "CURR?\n" is not. The match runs on an upper-case copy, so
    // letter case does not matter. The const_cast is there because state() is reached through a
    // non-const form.
    Lines lines;
    for (const QByteArray& l : const_cast<TForm_Main&>(form).state().CommandQueue)
        if (l.toUpper().contains(";:SYST:ERR?"))
            lines << l;
    return lines;
}

void pressKeys(TForm_Main& form, const QString& keys)
{
    // Indexed by digit value: '0' maps to Button21, '1' to Button14, and so on up to '9', which
    // maps to Button24.
    static const char* const digitButtons[] = {"Button21", "Button14", "Button15", "Button16", "Button18",
        "Button19", "Button20", "Button22", "Button23", "Button24"};
    for (QChar k : keys) {
        // keys may hold only digits, '.' and 'E'. 'E' presses Button26, the key the tests end an
        // entry with ("3E" puts 3 V in force).
        const char* name = k == QLatin1Char('.') ? "Button25" : k == QLatin1Char('E') ? "Button26"
                                                                                         : digitButtons[k.digitValue()];
        auto* b = form.findChild<QPushButton*>(QLatin1String(name));
        // A missing button fails with its object name and ends this helper only. The caller goes
        // on.
        QVERIFY2(b, name);
        b->click();
    }
}

void wheelNotch(QWidget* w, int delta)
{
    // Wheel events are aimed at the widget's centre. delta is the vertical angle delta: 120 is one
    // notch up and -120 one notch down.
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    QWheelEvent event(at, w->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
        Qt::NoScrollPhase, false);
    // sendEvent delivers the event at once, so the knob has reacted by the time this returns.
    QApplication::sendEvent(w, &event);
}

void typeInto(NumericEdit* box, const QString& text)
{
    // Clearing first makes the typed text replace the box's value instead of adding to it.
    box->lineEdit()->clear();
    QTest::keyClicks(box->lineEdit(), text);
    // commit applies the text as if editing had finished. Any clamp message is raised here.
    box->commit();
}

QString portNameFor(const QString& device)
{
    // Paths of up to 11 characters are kept whole. For example, "/dev/pts/12" stays as it is,
    // while "/dev/pts/123" becomes "pts/123".
    return device.size() <= 11 ? device : QDir(QStringLiteral("/dev")).relativeFilePath(device);
}

} // namespace

class TestBenchSafety : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        // Each test starts with no messages. The hook appends every text the program reports, so
        // tests compare m_messages instead of answering boxes.
        m_messages.clear();
        setMessageHook([this](const QString& text) { m_messages << text; });
    }
    void cleanup()
    {
        // The form goes first because it holds a pointer to m_fastKey. The supply process goes
        // last, after the form's link to its terminal is gone.
        m_form.reset();
        m_fastKey.reset();
        m_folder.reset();
        m_sim.reset();
        // The hook captures this, so it is cleared before the next test installs its own.
        setMessageHook({});
    }

    void limitRules_data();
    void limitRules();
    void operatingModeRule_data();
    void operatingModeRule();
    void limitsFileKeepsOtherSections();
    void typedAboveMaximum_data();
    void typedAboveMaximum();
    void userLimitsOnThePanel_data();
    void userLimitsOnThePanel();
    void confirmLargeStep_data();
    void confirmLargeStep();
    void configDialogLimits();
    void outputOffEnabledWithoutInstrument();
    void settersMoveThePanel_data();
    void settersMoveThePanel();
    void runRefusedAboveLimits_data();
    void runRefusedAboveLimits();
    void outputOffDuringSequences_data();
    void outputOffDuringSequences();
    void operatingModeFromLoad_data();
    void operatingModeFromLoad();

private:
    // The window with no port: every line stays in the queue. Model R525, 32 V / 5 A.
    TForm_Main& panelWithoutPort(const QByteArray& ini = {});
    // The window on kelvane-sim, identified; false (skipped) when the terminal's path is too long.
    bool panelOnSim(const QByteArray& ini = {}, const QStringList& simArgs = {});
    // True once no setting line waits in the queue, checked for up to ms milliseconds. Polls are
    // ignored.
    bool waitSettingsSent(int ms = 15000);
    void fillTable(StepGrid* grid, const QList<QStringList>& rows, int timeColumn);

    // Every message text seen since init, in order.
    QStringList m_messages;
    std::unique_ptr<ProgramFolder> m_folder;
    std::unique_ptr<TForm_Main> m_form;
    std::unique_ptr<TForm_FastKey> m_fastKey;
    // Holds kelvane-sim's log file. It is kept alive as long as the process that writes it.
    std::unique_ptr<QTemporaryDir> m_logDir;
    std::unique_ptr<SimProcess> m_sim;
};

TForm_Main& TestBenchSafety::panelWithoutPort(const QByteArray& ini)
{
    m_folder = std::make_unique<ProgramFolder>();
    // An empty port name leaves the window with no link to an instrument.
    m_folder->writeConfig(QString());
    if (!ini.isEmpty())
        writeIni(*m_folder, ini);
    m_form = std::make_unique<TForm_Main>(m_folder->path());
    m_fastKey = std::make_unique<TForm_FastKey>();
    // The form uses this dialog for its fast-key boxes. cleanup destroys the form before the
    // dialog.
    m_form->setFastKeyDialog(m_fastKey.get());
    m_form->show();
    // No instrument identifies itself here, so the model name, its maxima and the enabled control
    // groups are set directly. The limit messages in the tests name this R525 and its 32 V / 5 A.
    m_form->showModel(QStringLiteral("R525"));
    m_form->applyModelLimits(ModelLimits{32, 5});
    m_form->SetControlGroupsEnabled(true);
    return *m_form;
}

bool TestBenchSafety::panelOnSim(const QByteArray& ini, const QStringList& simArgs)
{
    m_logDir = std::make_unique<QTemporaryDir>();
    // The log folder exists before the process starts writing to it.
    m_sim = std::make_unique<SimProcess>(m_logDir->filePath(QStringLiteral("sim.log")), simArgs);
    const QString device = m_sim->device();
    // The port name must fit 11 bytes, as computed by portNameFor. A device that is not an
    // absolute path means the supply printed no terminal.
    if (!device.startsWith(QLatin1Char('/')) || portNameFor(device).toLocal8Bit().size() > 11)
        return false;
    m_folder = std::make_unique<ProgramFolder>();
    m_folder->writeConfig(portNameFor(device));
    if (!ini.isEmpty())
        writeIni(*m_folder, ini);
    m_form = std::make_unique<TForm_Main>(m_folder->path());
    m_form->show();
    TForm_Main& f = *m_form;
    // Waits up to 15 s for status panel 0 to report a connected model and for the voltage knob to
    // be enabled.
    if (!QTest::qWaitFor([&] { return f.statusPanelText(0).startsWith(QLatin1String("Connected model")) && f.iKnob_Voltage->isEnabled(); }, 15000))
        return false;
    // Then waits up to 10 s until no "CURR?\n" poll waits in the queue, so the tests start from a
    // queue without it.
    return QTest::qWaitFor([&] { return !f.state().CommandQueue.contains(QByteArrayLiteral("CURR?\n")); }, 10000);
}

bool TestBenchSafety::waitSettingsSent(int ms)
{
    return QTest::qWaitFor([this] { return settingLines(*m_form).isEmpty(); }, ms);
}

void TestBenchSafety::fillTable(StepGrid* grid, const QList<QStringList>& rows, int timeColumn)
{
    // Rows are added or removed until the table has exactly one step per row given.
    // removeStep(stepCount()) drops the last step, since steps are numbered from 1.
    StepTableModel* table = grid->stepTable();
    while (table->stepCount() < rows.size())
        table->appendStep();
    while (table->stepCount() > rows.size())
        table->removeStep(table->stepCount());
    // Cells are addressed from 1, so value c of row r goes to (c + 1, r + 1). A null string leaves
    // that cell as it was. An empty but non-null string would be written.
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < rows[r].size(); ++c)
            if (!rows[r][c].isNull())
                grid->setCell(c + 1, r + 1, rows[r][c]);
    Q_UNUSED(timeColumn)
}

// ---- The rules themselves ----

void TestBenchSafety::limitRules_data()
{
    QTest::addColumn<double>("userMaxVolts"); // 0: none
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("kind");
    QTest::addColumn<double>("sent");
    QTest::addColumn<QString>("message");
    // At exactly the user's limit the value is accepted. Only a value above it is refused.
    QTest::newRow("within both") << 10.0 << 9.5 << int(SettingVerdict::Accepted) << 9.5 << QString();
    QTest::newRow("at the user's limit") << 10.0 << 10.0 << int(SettingVerdict::Accepted) << 10.0 << QString();
    QTest::newRow("above the user's limit")
        << 10.0 << 12.0 << int(SettingVerdict::Refused) << 0.0
        << "12 V is above the limit of 10 V set in Kelvane.ini; nothing was sent.";
    // When the user's limit is below the model's maximum, refusing wins over clamping, even though
    // 40 V is also above 32 V.
    QTest::newRow("above both, user's lower")
        << 10.0 << 40.0 << int(SettingVerdict::Refused) << 0.0
        << "40 V is above the limit of 10 V set in Kelvane.ini; nothing was sent.";
    // A user limit of 50 V is above the model's 32 V, so the model's maximum decides and clamps to
    // 32.
    QTest::newRow("above the model's maximum only")
        << 50.0 << 40.0 << int(SettingVerdict::Clamped) << 32.0 << "40 V is above the R525's maximum of 32 V; 32 V was set.";
    QTest::newRow("no user limit") << 0.0 << 40.0 << int(SettingVerdict::Clamped) << 32.0
                                   << "40 V is above the R525's maximum of 32 V; 32 V was set.";
}

void TestBenchSafety::limitRules()
{
    QFETCH(double, userMaxVolts);
    QFETCH(double, value);
    QFETCH(int, kind);
    QFETCH(double, sent);
    QFETCH(QString, message);
    SetpointLimits limits{32, 5, QStringLiteral("R525"), {}};
    if (userMaxVolts > 0)
        limits.user.maxVoltage = userMaxVolts;
    // The limits have a model maximum of 32 V and 5 A, named R525. A user voltage limit is added
    // only when the row gives one.
    const SettingVerdict v = judgeSetting(limits, Quantity::Voltage, value);
    QCOMPARE(int(v.kind), kind);
    QCOMPARE(v.message, message);
    // A refused verdict sends nothing, so its value is not compared.
    if (v.kind != SettingVerdict::Refused)
        QCOMPARE(v.value, sent);
    // The limit in force is the lower of the two, for example 10 V for a user limit of 10 and 32 V
    // for a user limit of 50.
    QCOMPARE(limits.inForce(Quantity::Voltage), userMaxVolts > 0 ? qMin(userMaxVolts, 32.0) : 32.0);
}

void TestBenchSafety::operatingModeRule_data()
{
    QTest::addColumn<double>("volts");
    QTest::addColumn<double>("amps");
    QTest::addColumn<double>("setVolts");
    QTest::addColumn<double>("setAmps");
    QTest::addColumn<int>("mode");
    QTest::newRow("voltage at setpoint") << 5.0 << 0.5 << 5.0 << 1.0 << int(OperatingMode::ConstantVoltage);
    // 4.95 of 5 V is 99 % of the setpoint and still counts as constant voltage.
    QTest::newRow("99 % of the voltage") << 4.95 << 0.5 << 5.0 << 1.0 << int(OperatingMode::ConstantVoltage);
    QTest::newRow("current at its limit") << 2.0 << 0.2 << 5.0 << 0.2 << int(OperatingMode::ConstantCurrent);
    QTest::newRow("99 % of the current") << 2.0 << 0.198 << 5.0 << 0.2 << int(OperatingMode::ConstantCurrent);
    // 4.9 of 5 V (98 %) and 0.19 of 0.2 A (95 %) both fall short, so no mode is inferred.
    QTest::newRow("just below both") << 4.9 << 0.19 << 5.0 << 0.2 << int(OperatingMode::Unknown);
    QTest::newRow("0 V and 0 A") << 0.0 << 0.0 << 0.0 << 0.0 << int(OperatingMode::Unknown);
    // With setpoints set but nothing read, neither quantity is near its setpoint.
    QTest::newRow("output off, setpoints set") << 0.0 << 0.0 << 5.0 << 1.0 << int(OperatingMode::Unknown);
}

void TestBenchSafety::operatingModeRule()
{
    QFETCH(double, volts);
    QFETCH(double, amps);
    QFETCH(double, setVolts);
    QFETCH(double, setAmps);
    QFETCH(int, mode);
    QCOMPARE(int(inferOperatingMode(volts, amps, setVolts, setAmps)), mode);
}

// [Limits] is read and written through Kelvane.ini; the rest of the file stays.
void TestBenchSafety::limitsFileKeepsOtherSections()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Kelvane.ini"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // An empty MaxCurrent value means no current limit. UnknownKey is not a limit but must survive
    // a write.
    file.write("[Plot]\nColour=red\n\n[Limits]\nMaxVoltage=10\nMaxCurrent=\nUnknownKey=7\n");
    file.close();
    UserLimitsRead read = readUserLimits(path);
    QVERIFY(read.problem.isEmpty());
    // The three fields are the voltage limit, the current limit and the confirm-step voltage.
    QCOMPARE(read.limits, (UserLimits{10.0, std::nullopt, std::nullopt}));

    // Writing with no voltage limit must remove MaxVoltage, which the re-read confirms.
    QVERIFY(writeUserLimits(path, UserLimits{std::nullopt, 2.5, 2.0}));
    read = readUserLimits(path);
    QCOMPARE(read.limits, (UserLimits{std::nullopt, 2.5, 2.0}));
    QSettings ini(path, QSettings::IniFormat);
    QCOMPARE(ini.value(QStringLiteral("Plot/Colour")).toString(), QStringLiteral("red"));
    // Both the other section and the unknown key in [Limits] are still there after the write.
    QCOMPARE(ini.value(QStringLiteral("Limits/UnknownKey")).toString(), QStringLiteral("7"));

    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // A value that is not a number gives no limit, and the problem text quotes the offending line.
    file.write("[Limits]\nMaxVoltage=ten\n");
    file.close();
    read = readUserLimits(path);
    QVERIFY(!read.limits.maxVoltage);
    QVERIFY2(read.problem.contains(QStringLiteral("MaxVoltage=ten")), qPrintable(read.problem));
}

// ---- Without a port ----

void TestBenchSafety::typedAboveMaximum_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("held");
    QTest::addColumn<Lines>("queued");
    // The keypad clamps and queues the clamped value. The boxes and cells below only hold the
    // clamped value, and nothing is queued.
    QTest::newRow("keypad V") << "keypad V" << "40" << "40 V is above the R525's maximum of 32 V; 32 V was set." << "32"
                              << Lines{VoltCommand(32)};
    QTest::newRow("keypad A") << "keypad A" << "6" << "6 A is above the R525's maximum of 5 A; 5 A was set." << "5"
                              << Lines{CurrCommand(5)};
    QTest::newRow("fast-key box V") << "fast-key V" << "50"
                                    << "50 V is above the R525's maximum of 32 V; the box now holds 32 V." << "32" << Lines{};
    QTest::newRow("fast-key box A") << "fast-key A" << "20"
                                    << "20 A is above the R525's maximum of 5 A; the box now holds 5 A." << "5" << Lines{};
    QTest::newRow("scan box") << "scan stop" << "40" << "40 V is above the R525's maximum of 32 V; the box now holds 32 V."
                              << "32" << Lines{};
    QTest::newRow("list cell V") << "list V" << "40" << "40 V is above the R525's maximum of 32 V; the cell now holds 32 V."
                                 << "32" << Lines{};
    QTest::newRow("list cell A") << "list A" << "9" << "9 A is above the R525's maximum of 5 A; the cell now holds 5 A."
                                 << "5" << Lines{};
    QTest::newRow("GO/NG cell") << "gong V" << "33" << "33 V is above the R525's maximum of 32 V; the cell now holds 32 V."
                                << "32" << Lines{};
}

// Every typed path keeps its clamp to the model's maximum and says so at once; nothing
// above the maximum is queued.
void TestBenchSafety::typedAboveMaximum()
{
    QFETCH(QString, path);
    QFETCH(QString, typed);
    QFETCH(QString, message);
    QFETCH(QString, held);
    QFETCH(Lines, queued);
    TForm_Main& f = panelWithoutPort();
    // Cleared so that only lines caused by the typed path are compared.
    f.state().CommandQueue.clear();
    QString shown;
    if (path.startsWith(QLatin1String("keypad"))) {
        (path.endsWith(QLatin1Char('V')) ? f.TeThemeRadioButton3 : f.TeThemeRadioButton4)->setChecked(true);
        pressKeys(f, typed + QLatin1Char('E'));
        shown = QString::number(f.iSevenSegmentAnalog_EnterValue->value());
    } else if (path.startsWith(QLatin1String("fast-key"))) {
        NumericEdit* box = path.endsWith(QLatin1Char('V')) ? m_fastKey->iAnalogOutput_Ch1FastKeyV : m_fastKey->iAnalogOutput_Ch1FastKeyA;
        typeInto(box, typed);
        shown = QString::number(box->value());
    } else if (path == QLatin1String("scan stop")) {
        typeInto(f.iAnalogOutput_ScanVoltStop, typed);
        shown = QString::number(f.iAnalogOutput_ScanVoltStop->value());
    } else {
        StepGrid* grid = path.startsWith(QLatin1String("list")) ? f.TeThemeStringGridList : f.TeThemeStringGridGoNg;
        // Column 1 of a step grid holds volts and column 2 holds amps.
        const int column = path.endsWith(QLatin1Char('A')) ? 2 : 1;
        grid->setCell(column, 1, typed);
        shown = grid->cell(column, 1);
    }
    // Exactly one message: the clamp is reported once, at the moment of typing.
    QCOMPARE(m_messages, QStringList{message});
    QCOMPARE(shown, held);
    QCOMPARE(f.state().CommandQueue, queued);
}

void TestBenchSafety::userLimitsOnThePanel_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<Lines>("queued");
    QTest::addColumn<double>("setVolts"); // the voltage setpoint in force afterwards
    // A 10 V and 2 A user limit. Rows that expect a refusal expect the 3 V set before the action
    // to stay in force.
    const QByteArray tenTwo = "[Limits]\nMaxVoltage=10\nMaxCurrent=2\n";
    QTest::newRow("keypad V within") << tenTwo << "keypad V 9.5" << QStringList{} << Lines{VoltCommand(9.5)} << 9.5;
    QTest::newRow("keypad V above") << tenTwo << "keypad V 12"
                                    << QStringList{"12 V is above the limit of 10 V set in Kelvane.ini; nothing was sent."}
                                    << Lines{} << 3.0;
    QTest::newRow("keypad A above") << tenTwo << "keypad A 3"
                                    << QStringList{"3 A is above the limit of 2 A set in Kelvane.ini; nothing was sent."}
                                    << Lines{} << 3.0;
    QTest::newRow("preset above the user's limit")
        << tenTwo << "preset 12V/1A"
        << QStringList{"The preset 12V/1A was not applied. 12 V is above the limit of 10 V set in Kelvane.ini; nothing was sent."}
        << Lines{} << 3.0;
    QTest::newRow("preset current above the user's limit")
        << tenTwo << "preset 5V/2.5A"
        << QStringList{"The preset 5V/2.5A was not applied. 2.5 A is above the limit of 2 A set in Kelvane.ini; nothing was sent."}
        << Lines{} << 3.0;
    QTest::newRow("preset above the model's maximum only")
        << QByteArray("[Limits]\nMaxVoltage=50\n") << "preset 40V/1A"
        << QStringList{"The preset 40V/1A: 40 V is above the R525's maximum of 32 V; 32 V was set."}
        << Lines{VoltCommand(32), CurrCommand(1)} << 32.0;
    QTest::newRow("script line within") << tenTwo << "script 9.5" << QStringList{} << Lines{VoltCommand(9.5)} << 9.5;
    // A script client gets no message box. It gets the -222 answer checked below.
    QTest::newRow("script line above") << tenTwo << "script 12" << QStringList{} << Lines{} << 3.0;
    // Empty keys set no limit, so 30 V is judged only against the model's 32 V.
    QTest::newRow("empty keys set no limit") << QByteArray("[Limits]\nMaxVoltage=\nMaxCurrent=\n") << "keypad V 30"
                                             << QStringList{} << Lines{VoltCommand(30)} << 30.0;
}

// The user's limits: the keypad and presets refuse (nothing queued, the setpoint in force
// kept and shown), a script client is told -222, the knobs end at the limit.
void TestBenchSafety::userLimitsOnThePanel()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, action);
    QFETCH(QStringList, messages);
    QFETCH(Lines, queued);
    QFETCH(double, setVolts);
    TForm_Main& f = panelWithoutPort(ini);
    const std::optional<double> userVolts = f.setpointLimits().user.maxVoltage;
    // The knob ends at the user's limit when that is below 32 V, and otherwise at 32 V
    // (MaxVoltage=50 gives 32).
    QCOMPARE(f.iKnob_Voltage->maximum(), userVolts && *userVolts < 32 ? *userVolts : 32.0);
    // 3 V is put in force first, and then the queue is cleared so only the action's lines remain.
    pressKeys(f, QStringLiteral("3E"));
    f.state().CommandQueue.clear();

    const QStringList parts = action.split(QLatin1Char(' '));
    if (parts[0] == QLatin1String("keypad")) {
        (parts[1] == QLatin1String("V") ? f.TeThemeRadioButton3 : f.TeThemeRadioButton4)->setChecked(true);
        pressKeys(f, parts[2] + QLatin1Char('E'));
    } else if (parts[0] == QLatin1String("preset")) {
        // The preset's caption is its content. "12V/1A" is parsed when the button is pressed.
        f.tbFastKey[0]->setText(parts[1]);
        f.tbFastKey1MouseDown(f.tbFastKey[0], Qt::LeftButton);
    } else {
        const QString answer = f.applyScriptSetting(Quantity::Voltage, parts[1].toDouble());
        // An accepted script value answers with an empty string, and a refused one with -222.
        QCOMPARE(answer, queued.isEmpty() ? QStringLiteral("-222,\"Data out of range\"") : QString());
    }
    QCOMPARE(m_messages, messages);
    QCOMPARE(f.state().CommandQueue, queued);
    QCOMPARE(f.iKnob_Voltage->position(), setVolts);
    QCOMPARE(f.iSevenSegmentAnalog_SteupVoltage->value(), setVolts);
    // SetValue shows the voltage only while the keypad is on volts. In the "keypad A" rows
    // RadioButton4 is checked, so this is skipped.
    if (f.TeThemeRadioButton3->isChecked())
        QCOMPARE(f.iSevenSegmentAnalog_EnterValue->value(), setVolts);
}

void TestBenchSafety::confirmLargeStep_data()
{
    QTest::addColumn<bool>("outputOn");
    QTest::addColumn<QString>("path");
    QTest::addColumn<double>("target");
    QTest::addColumn<int>("answer"); // the key or button that answers the question; 0: no question
    QTest::addColumn<bool>("sent");
    // From 3 V, a target of 8 V is 5 V away, more than ConfirmStepVolts=2, so the question is
    // asked.
    QTest::newRow("No") << true << "keypad" << 8.0 << int(QMessageBox::No) << false;
    // Return and Escape both give No, so No is the box's default and its escape button.
    QTest::newRow("Enter answers No") << true << "keypad" << 8.0 << int(Qt::Key_Return) << false;
    QTest::newRow("Esc answers No") << true << "preset" << 8.0 << int(Qt::Key_Escape) << false;
    QTest::newRow("Yes") << true << "keypad" << 8.0 << int(QMessageBox::Yes) << true;
    // 0.5 V is 2.5 V below 3 V, so a step downward asks too.
    QTest::newRow("preset, Yes") << true << "preset" << 0.5 << int(QMessageBox::Yes) << true;
    // 4.5 V is only 1.5 V away, so no question is asked and the value is sent.
    QTest::newRow("small step") << true << "keypad" << 4.5 << 0 << true;
    // With the output off, even a 5 V step is sent without asking.
    QTest::newRow("output off") << false << "keypad" << 8.0 << 0 << true;
}

// ConfirmStepVolts=2 with 3 V in force: more than 2 V away asks, No the default.
void TestBenchSafety::confirmLargeStep()
{
    QFETCH(bool, outputOn);
    QFETCH(QString, path);
    QFETCH(double, target);
    QFETCH(int, answer);
    QFETCH(bool, sent);
    TForm_Main& f = panelWithoutPort("[Limits]\nConfirmStepVolts=2\n");
    pressKeys(f, QStringLiteral("3E"));
    f.iSwitchToggle_OutputOnOff->setActive(outputOn);
    f.state().CommandQueue.clear();

    // Keys are sent to the box itself. Otherwise the standard button given by answer is pressed.
    DialogAnswerer answerer([answer](QWidget* w) {
        if (answer == Qt::Key_Return || answer == Qt::Key_Escape)
            QTest::keyClick(w, Qt::Key(answer));
        else
            DialogAnswerer::press(QMessageBox::StandardButton(answer))(w);
    });
    if (path == QLatin1String("keypad")) {
        pressKeys(f, QString::number(target) + QLatin1Char('E'));
    } else {
        f.tbFastKey[0]->setText(QString::number(target) + QStringLiteral("V/1A"));
        f.tbFastKey1MouseDown(f.tbFastKey[0], Qt::LeftButton);
    }
    // answer 0 means no question may appear.
    if (answer) {
        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen[0].objectName, QStringLiteral("ConfirmVoltageStep"));
        QCOMPARE(answerer.seen[0].text, QStringLiteral("The output is on at 3 V. Set %1 V?").arg(target));
    } else {
        QCOMPARE(answerer.seen.size(), 0);
    }
    Lines wanted;
    if (sent) {
        wanted << VoltCommand(target);
        // A preset "8V/1A" also queues the 1 A current after the voltage.
        if (path == QLatin1String("preset"))
            wanted << CurrCommand(1);
    }
    QCOMPARE(f.state().CommandQueue, wanted);
    // A step answered No keeps the 3 V set before it on the knob and on both readouts.
    const double inForce = sent ? target : 3.0;
    QCOMPARE(f.iKnob_Voltage->position(), inForce);
    QCOMPARE(f.iSevenSegmentAnalog_SteupVoltage->value(), inForce);
    QCOMPARE(f.iSevenSegmentAnalog_EnterValue->value(), inForce);
    QVERIFY(m_messages.isEmpty());
}

// The configuration dialog shows the limits in boxes of their own and writes them to
// [Limits] on Ok; the rest of Kelvane.ini stays; the knobs follow.
void TestBenchSafety::configDialogLimits()
{
    // Only MaxCurrent=3 is set, and [Plot] must survive the dialog's write.
    TForm_Main& f = panelWithoutPort("[Plot]\nColour=red\n\n[Limits]\nMaxCurrent=3\n");
    TForm_Config dialog;
    f.setConfigDialog(&dialog);
    QStringList shown;
    DialogAnswerer answerer([&shown](QWidget* w) {
        auto* d = qobject_cast<TForm_Config*>(w);
        if (!d)
            return;
        // Records what the boxes showed on opening, before changing them: the voltage limit is
        // cleared, the current limit is removed and the confirm step is set to 2.5 V.
        shown << d->Edit_MaxVoltage->text() << d->Edit_MaxCurrent->text() << d->Edit_ConfirmStepVolts->text();
        d->Edit_MaxVoltage->setText(QStringLiteral("10"));
        d->Edit_MaxCurrent->clear();
        d->Edit_ConfirmStepVolts->setText(QStringLiteral("2.5"));
        d->TeThemeComboBoxComm->setEditText(QStringLiteral("ttyNOPE9"));
        // TeThemeButton2 closes the dialog and applies the edits, as the checks below bear out.
        d->TeThemeButton2->click();
    });
    f.tbConfigClick();
    QCOMPARE(shown, (QStringList{QString(), QStringLiteral("3"), QString()}));
    // The cleared current box is stored as no limit, not as zero.
    QCOMPARE(readUserLimits(f.iniPath()).limits, (UserLimits{10.0, std::nullopt, 2.5}));
    QSettings ini(f.iniPath(), QSettings::IniFormat);
    QCOMPARE(ini.value(QStringLiteral("Plot/Colour")).toString(), QStringLiteral("red"));
    QCOMPARE(f.iKnob_Voltage->maximum(), 10.0);
    // With no current limit left, the current knob returns to the model's 5 A.
    QCOMPARE(f.iKnob_Current->maximum(), 5.0);
}

// Output Off is on the window, outside every group the program disables, and answers
// before any link is up.
void TestBenchSafety::outputOffEnabledWithoutInstrument()
{
    TForm_Main& f = panelWithoutPort();
    // Both the control groups and the toolbar group are disabled, yet the button must still
    // answer.
    f.SetControlGroupsEnabled(false);
    f.TeThemeGroupBox_ToolBar->setEnabled(false);
    // Its parent is the window itself, so disabling any group cannot reach it.
    QCOMPARE(f.Button_OutputOff->parentWidget(), &f);
    QVERIFY(f.Button_OutputOff->isEnabled());
    QVERIFY(f.Button_OutputOff->isVisible());
    QCOMPARE(f.Action_OutputOff->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+O")));
    // An application-wide shortcut works from whichever of the program's windows is active.
    QCOMPARE(f.Action_OutputOff->shortcutContext(), Qt::ApplicationShortcut);
    f.iSwitchToggle_OutputOnOff->setActive(true);
    f.Button_OutputOff->click();
    QVERIFY(!f.iSwitchToggle_OutputOnOff->isActive());
    QVERIFY(m_messages.isEmpty());
}

// ---- Against the simulated supply ----

void TestBenchSafety::settersMoveThePanel_data()
{
    QTest::addColumn<QString>("setter");
    QTest::addColumn<double>("volts");
    // 7.5 V arrives as a read-back voltage, not as a setpoint sent by the panel.
    QTest::newRow("read-back") << "read-back" << 7.5;
    QTest::newRow("knob") << "knob" << 0.0; // one Page Up from 0: the page step
    QTest::newRow("keypad") << "keypad" << 4.5;
    QTest::newRow("preset") << "preset" << 6.0;
    // The scan from 1 V to 6 V in steps of 2.5 V runs 1, 3.5 and 6, so it ends at 6 V.
    QTest::newRow("scan end") << "scan" << 6.0;
    // The last list row sets 1 V, so the panel ends there.
    QTest::newRow("list end") << "list" << 1.0;
    QTest::newRow("GO/NG end") << "gong" << 2.0;
    QTest::newRow("script line") << "script" << 5.25;
}

// After every setter the knob, the Setup readout and SetValue show the value sent, and
// the next wheel notch sends exactly one line, one wheel step below it.
void TestBenchSafety::settersMoveThePanel()
{
    QFETCH(QString, setter);
    QFETCH(double, volts);
    if (!panelOnSim())
        QSKIP("kelvane-sim did not come up on a short port name");
    TForm_Main& f = *m_form;
    f.TeThemeRadioButton3->setChecked(true);
    // A setpoint in force first, so that a path that left the panel alone shows.
    f.applyScriptSetting(Quantity::Voltage, 12);
    QVERIFY(waitSettingsSent());

    if (setter == QLatin1String("read-back")) {
        // The read-back must move the panel just as a sent setpoint does.
        f.readBackVoltage(volts);
    } else if (setter == QLatin1String("knob")) {
        f.iKnob_Voltage->setFocus();
        QTest::keyClick(f.iKnob_Voltage, Qt::Key_PageUp);
        // The expected value is recomputed from the 12 V in force plus one page step.
        volts = 12 + f.iKnob_Voltage->pageStep();
    } else if (setter == QLatin1String("keypad")) {
        pressKeys(f, QStringLiteral("4.5E"));
    } else if (setter == QLatin1String("preset")) {
        f.tbFastKey[3]->setText(QStringLiteral("6V/1A"));
        f.tbFastKey1MouseDown(f.tbFastKey[3], Qt::LeftButton);
    } else if (setter == QLatin1String("scan")) {
        f.iAnalogOutput_ScanVoltStart->setValue(1);
        f.iAnalogOutput_ScanVoltStop->setValue(6);
        f.iAnalogOutput_ScanVoltStep->setValue(2.5);
        f.iAnalogOutput_ScanVoltDelay->setValue(0.1);
        f.TeThemeButton_VoltScanRun->click();
    } else if (setter == QLatin1String("list")) {
        // Each row holds volts, amps and a 0.1 s time.
        fillTable(f.TeThemeStringGridList, {{"2", "0.5", "0.1"}, {"1", "0.5", "0.1"}}, 3);
        f.TeThemeButton_RunPorgramRun->click();
    } else if (setter == QLatin1String("gong")) {
        // Steps of a few polling cycles, so that each row gets a reading of its own and the
        // run ends complete, without a message.
        fillTable(f.TeThemeStringGridGoNg, {{"3", QString(), "1", "0", "0.4"}, {"2", QString(), "1", "0", "0.4"}}, 5);
        f.TeThemeButton_GoNGRun->click();
    } else {
        QCOMPARE(f.applyScriptSetting(Quantity::Voltage, volts), QString());
    }
    // Waits up to 15 s for any run to end. Setters that start no run pass at once.
    QTRY_VERIFY_WITH_TIMEOUT(!f.state().SequenceActive, 15000);
    QVERIFY(waitSettingsSent());
    QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.join(QLatin1Char('\n'))));
    QCOMPARE(f.iKnob_Voltage->position(), volts);
    QCOMPARE(f.iSevenSegmentAnalog_SteupVoltage->value(), volts);
    QCOMPARE(f.iSevenSegmentAnalog_EnterValue->value(), volts);

    // One notch down (-120) must queue exactly one setting line, one wheel step below the value in
    // force.
    wheelNotch(f.iKnob_Voltage, -120);
    QCOMPARE(settingLines(f), Lines{VoltCommand(volts - f.iKnob_Voltage->wheelStep())});
}

void TestBenchSafety::runRefusedAboveLimits_data()
{
    QTest::addColumn<QString>("sequence");
    QTest::addColumn<QString>("message");
    // %1 is filled at run time with the caption of StaticText23, as the message names that field.
    QTest::newRow("scan") << "scan" << "The scan cannot start: %1: 12 V is above the limit of 10 V set in Kelvane.ini.";
    QTest::newRow("list voltage") << "list V"
                                  << "The program cannot start: step 2: 12 V is above the limit of 10 V set in Kelvane.ini.";
    QTest::newRow("list current") << "list A"
                                  << "The program cannot start: step 1: 3 A is above the limit of 2 A set in Kelvane.ini.";
    QTest::newRow("GO/NG") << "gong"
                           << "The GO/NG test cannot start: step 2: 12 V is above the limit of 10 V set in Kelvane.ini.";
}

// Values made before the limit (or loaded from a file) are refused at Run, before
// anything is queued.
void TestBenchSafety::runRefusedAboveLimits()
{
    QFETCH(QString, sequence);
    QFETCH(QString, message);
    if (!panelOnSim("[Limits]\nMaxVoltage=10\nMaxCurrent=2\n"))
        QSKIP("kelvane-sim did not come up on a short port name");
    TForm_Main& f = *m_form;
    QPushButton* run = nullptr;
    QPushButton* stop = nullptr;
    if (sequence == QLatin1String("scan")) {
        // A stop value of 12 V is above the 10 V limit in Kelvane.ini.
        f.iAnalogOutput_ScanVoltStop->setValue(12);
        run = f.TeThemeButton_VoltScanRun;
        stop = f.TeThemeButton_VoltScanStop;
        message = message.arg(f.StaticText23->text());
    } else if (sequence.startsWith(QLatin1String("list"))) {
        // Step 2 holds 12 V. In the "list A" row, step 1 holds 3 A.
        fillTable(f.TeThemeStringGridList,
            {{"1", sequence.endsWith(QLatin1Char('A')) ? "3" : "1", "1"}, {"12", "1", "1"}}, 3);
        if (sequence.endsWith(QLatin1Char('A')))
            f.TeThemeStringGridList->setCell(1, 2, QStringLiteral("2"));
        run = f.TeThemeButton_RunPorgramRun;
        stop = f.TeThemeButton_RunProgramStop;
    } else {
        fillTable(f.TeThemeStringGridGoNg, {{"1", QString(), "1", "0", "1"}, {"12", QString(), "1", "0", "1"}}, 5);
        run = f.TeThemeButton_GoNGRun;
        stop = f.TeThemeButton_GoNGStop;
    }
    // Cleared after filling, so any line queued by Run would show.
    f.state().CommandQueue.clear();
    run->click();
    QCOMPARE(m_messages, QStringList{message});
    QVERIFY(!f.state().SequenceActive);
    // The Stop button stays disabled because the run never started.
    QVERIFY(!stop->isEnabled());
    QVERIFY(settingLines(f).isEmpty());
}

void TestBenchSafety::outputOffDuringSequences_data()
{
    QTest::addColumn<QString>("sequence");
    QTest::addColumn<bool>("byShortcut");
    QTest::newRow("scan") << "scan" << false;
    QTest::newRow("list") << "list" << false;
    QTest::newRow("GO/NG") << "gong" << false;
    QTest::newRow("GO/NG by the shortcut") << "gong" << true;
    QTest::newRow("idle, by the shortcut") << "none" << true;
}

// Output Off during a run with settings waiting: the run stops (a GO/NG run records
// nothing), the waiting settings are dropped, OUTP 0 is the next line written, the
// switch shows off.
void TestBenchSafety::outputOffDuringSequences()
{
    QFETCH(QString, sequence);
    QFETCH(bool, byShortcut);
    if (!panelOnSim())
        QSKIP("kelvane-sim did not come up on a short port name");
    TForm_Main& f = *m_form;
    f.iSwitchToggle_OutputOnOff->setActive(true);
    QVERIFY(waitSettingsSent());
    if (sequence == QLatin1String("scan")) {
        // A 30 s delay keeps the scan running while Output Off is pressed.
        f.iAnalogOutput_ScanVoltDelay->setValue(30);
        f.TeThemeButton_VoltScanRun->click();
    } else if (sequence == QLatin1String("list")) {
        // A single 30 s step keeps the list run active long enough.
        fillTable(f.TeThemeStringGridList, {{"2", "0.5", "30"}}, 3);
        f.TeThemeButton_RunPorgramRun->click();
    } else if (sequence == QLatin1String("gong")) {
        fillTable(f.TeThemeStringGridGoNg, {{"3", QString(), "1", "0", "30"}}, 5);
        f.TeThemeButton_GoNGRun->click();
    }
    // Rows with a sequence must be running here, and the "none" row must not be.
    QCOMPARE(f.state().SequenceActive, sequence != QLatin1String("none"));
    QVERIFY(f.Button_OutputOff->isEnabled());
    for (int v = 1; v <= 8; ++v) // a queue of settings builds behind the polls
        f.link().append(VoltCommand(v));
    Lines written;
    // Records every line as it is written to the terminal, from here on.
    connect(&f.link(), &PowerLink::lineWritten, this, [&written](const QByteArray& line) { written << line; });

    if (byShortcut) {
        // The shortcut is sent to the window, so it must be the active one first.
        f.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f));
        QTest::keyClick(&f, Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    } else {
        f.Button_OutputOff->click();
    }
    QVERIFY(!f.state().SequenceActive);
    QVERIFY(!f.iSwitchToggle_OutputOnOff->isActive());
    QVERIFY(!f.TeThemeButton_VoltScanStop->isEnabled());
    QVERIFY(!f.TeThemeButton_RunProgramStop->isEnabled());
    QVERIFY(!f.TeThemeButton_GoNGStop->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(!written.isEmpty(), 10000);
    // The first line written after Output Off is OUTP 0, ahead of the eight VOLT lines that were
    // waiting.
    QCOMPARE(written.first(), QByteArray("OUTP 0;:SYST:ERR?\n"));
    QVERIFY(waitSettingsSent());
    // None of the waiting VOLT lines may reach the supply: they were dropped, not sent after OUTP
    // 0.
    for (const QByteArray& line : written)
        QVERIFY2(!line.startsWith("VOLT"), line.constData());
    // Waits up to 10 s for the present-current readout to fall to 0 once the supply's output is
    // off.
    QTRY_VERIFY_WITH_TIMEOUT(f.iSevenSegmentAnalog_PresentCurrent->value() == 0, 10000);
    // A GO/NG run stopped this way leaves no record database behind.
    QVERIFY(!QFile::exists(QDir(f.recordsBaseDir()).filePath(QStringLiteral("Db/GoNG.db"))));
    QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.join(QLatin1Char('\n'))));
}

void TestBenchSafety::operatingModeFromLoad_data()
{
    QTest::addColumn<double>("volts");
    QTest::addColumn<double>("amps");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("tip");
    // The supply's load is 10 ohms: 5 V draws 0.5 A.
    QTest::newRow("CV") << 5.0 << 1.0 << "CV (inferred)"
                        << "The voltage is at its setpoint: constant voltage, inferred from the readings";
    // A 0.2 A limit is below the 0.5 A that 5 V would draw, so the current is held at its limit.
    QTest::newRow("CC") << 5.0 << 0.2 << "CC (inferred)"
                        << "The current is at its set limit: constant current, inferred from the readings";
    // With both setpoints at zero no mode is inferred, and the label shows a dash with no tip
    // checked.
    QTest::newRow("neither") << 0.0 << 0.0 << QString::fromUtf8("\u2013") << QString();
}

void TestBenchSafety::operatingModeFromLoad()
{
    QFETCH(double, volts);
    QFETCH(double, amps);
    QFETCH(QString, shown);
    QFETCH(QString, tip);
    // --load 10 gives the simulated supply its 10 ohm load.
    if (!panelOnSim({}, {QStringLiteral("--load"), QStringLiteral("10")}))
        QSKIP("kelvane-sim did not come up on a short port name");
    TForm_Main& f = *m_form;
    // An accepted script setting answers with an empty string.
    QCOMPARE(f.applyScriptSetting(Quantity::Voltage, volts), QString());
    QCOMPARE(f.applyScriptSetting(Quantity::Current, amps), QString());
    f.iSwitchToggle_OutputOnOff->setActive(true);
    // Waits up to 10 s for the label, since the mode follows the readings that come in after the
    // output turns on.
    QTRY_COMPARE_WITH_TIMEOUT(f.Label_OperatingMode->text(), shown, 10000);
    if (!tip.isEmpty())
        QCOMPARE(f.Label_OperatingMode->toolTip(), tip);
    // No other text on the window spells out a mode.
    for (QLabel* label : f.findChildren<QLabel*>())
        if (label != f.Label_OperatingMode)
            QVERIFY2(!label->text().contains(QLatin1String("(inferred)")), qPrintable(label->objectName()));
}

// Creates the application object and runs every private slot as a test, with init and cleanup
// around each one.
QTEST_MAIN(TestBenchSafety)
#include "tst_benchsafety.moc"

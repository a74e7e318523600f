// The front panel of the main window, driven through its controls: knobs, readouts,
// switches, keypad and fast keys, with the link closed (every command stays in the
// queue), and once end to end against the simulated supply on a pseudo-terminal.
#include "app/ErrorDisplay.h"
#include "app/TForm_Main.h"
#include "core/CommandText.h"
#include "core/SetpointLimits.h"
#include "link/ModelTable.h"
#include "panel/Knob.h"
#include "panel/NumericEdit.h"
#include "panel/SevenSegmentReadout.h"
#include "app/TForm_FastKey.h"
#include "panel/ToggleSwitch.h"
#include "settings/SettingsFile.h"
#include "support/ProgramFolder.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>
#include <QtMath>
#include <cmath>
#include <cstring>
#include <memory>
#include <unistd.h>

using Lines = QList<QByteArray>;
using Values = QList<double>;

namespace {

// The three measurement polls in the letter case the link queues them. Several rows expect exactly
// these three when a handled reply left nothing else to send.
const Lines Polls{QByteArrayLiteral("Meas:Volt?\n"), QByteArrayLiteral("Meas:CURR?\n"), QByteArrayLiteral("Meas:DVM?\n")};

// Knob steps in the test's Config.dat, all different from the design steps, so a step
// shows which set the knob uses.
struct ConfigSteps {
    // The design steps seen in the rows without a config are 0.1 arrow, 1.0 page and 0.1 wheel for
    // voltage, and 0.1, 1.0 and 0.01 for current. With these values, "volt up" from 0 gives 0.5
    // with a config and 0.1 without.
    double voltArrow = 0.5, voltPage = 2, voltWheel = 0.2;
    double currArrow = 0.05, currPage = 0.5, currWheel = 0.01;
};

// Builds a SettingsImage with the port name and ConfigSteps and writes it through
// writeSettings(image, false). The port name is zero-filled first, then at most sizeof PortName
// bytes are copied, so a shorter name leaves the rest of the field zero.
void writeConfig(const QString& path, const QString& port)
{
    SettingsImage image;
    const QByteArray name = port.toLocal8Bit();
    std::memset(image.PortName, 0, sizeof image.PortName);
    std::memcpy(image.PortName, name.constData(), std::min<size_t>(name.size(), sizeof image.PortName));
    const ConfigSteps steps;
    image.VoltArrowStep = steps.voltArrow;
    image.VoltPageStep = steps.voltPage;
    image.VoltWheelStep = steps.voltWheel;
    image.CurrArrowStep = steps.currArrow;
    image.CurrPageStep = steps.currPage;
    image.CurrWheelStep = steps.currWheel;
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // These QVERIFYs return from this helper only. After a failure the caller's test is already
    // marked failed but goes on running.
    QVERIFY(file.write(writeSettings(image, false)) > 0);
}

// Positions are reached by sums of steps that are not exact in binary. For example, 0.5 plus three
// steps of 0.01 is not exactly the double 0.53, so positions are compared with an absolute
// tolerance of 1e-9.
bool near(double a, double b) { return std::abs(a - b) < 1e-9; }

// For failure messages: each line is wrapped in brackets with its newline shown as \n, so a queue
// holding one voltage line prints as "[VOLT 1;:Syst:Err?\n]".
QByteArray describe(const Lines& lines)
{
    QByteArray out;
    for (const QByteArray& l : lines)
        out += '[' + QByteArray(l).replace('\n', "\\n") + ']';
    return out;
}

// A delta of 120 is one standard wheel notch. The event is placed at the widget's centre with no
// pixel delta and only a vertical angle delta. sendEvent delivers it at once, so the knob has
// stepped by the time this returns.
void sendWheel(QWidget* w, int delta)
{
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    QWheelEvent event(at, w->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &event);
}

// A point on a circle around the knob's centre; degrees count counter-clockwise from 3 o'clock.
QPoint around(const QWidget* knob, double degrees)
{
    const QPointF c(knob->width() / 2.0, knob->height() / 2.0);
    const double r = std::min(knob->width(), knob->height()) * 0.4;
    const double a = qDegreesToRadians(degrees);
    return (c + QPointF(r * std::cos(a), -r * std::sin(a))).toPoint();
}

// Presses at one angle, moves around the centre in small steps as a hand would, releases.
void drag(QWidget* knob, double fromDegrees, double toDegrees)
{
    QTest::mousePress(knob, Qt::LeftButton, Qt::NoModifier, around(knob, fromDegrees));
    // One move per 10 degrees or less, rounded up. For example, 90 to -250 degrees is 340 degrees,
    // so 34 moves, the last at exactly toDegrees. Equal angles give no moves, only a press and a
    // release at the same point.
    const int steps = int(std::ceil(std::abs(toDegrees - fromDegrees) / 10.0));
    for (int i = 1; i <= steps; ++i)
        QTest::mouseMove(knob, around(knob, fromDegrees + (toDegrees - fromDegrees) * i / steps));
    QTest::mouseRelease(knob, Qt::LeftButton, Qt::NoModifier, around(knob, toDegrees));
}

// The keypad button for one character of a key sequence: digits, "." , X for ESC, E for Enter.
const char* keypadButton(QChar key)
{
    // A character that is not in the table, including any non-Latin-1 character (which toLatin1
    // turns into 0), falls through to the empty name. child() then warns and returns null.
    switch (key.toLatin1()) {
    case '1': return "Button14";
    case '2': return "Button15";
    case '3': return "Button16";
    case 'X': return "Button17";
    case '4': return "Button18";
    case '5': return "Button19";
    case '6': return "Button20";
    case '0': return "Button21";
    case '7': return "Button22";
    case '8': return "Button23";
    case '9': return "Button24";
    case '.': return "Button25";
    case 'E': return "Button26";
    }
    return "";
}

// Runs once the next modal dialog is up (from inside its exec()). The watch ends with
// its owner if no dialog comes.
void whenDialogShows(QObject* owner, std::function<void(TForm_FastKey*)> act)
{
    // The timer is parented to owner, so it is deleted with the form if no TForm_FastKey ever
    // becomes the active modal widget. Every 10 ms it checks again, and other modal widgets are
    // passed over.
    auto* poll = new QTimer(owner);
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, act] {
        if (auto* dialog = qobject_cast<TForm_FastKey*>(QApplication::activeModalWidget())) {
            // Stopped and scheduled for deletion before act runs, because act clicks dialog
            // buttons and can spin the event loop. A still-running timer would fire again and run
            // act a second time.
            poll->stop();
            poll->deleteLater();
            act(dialog);
        }
    });
    poll->start();
}

void typeInto(NumericEdit* box, const QString& text)
{
    // Selecting all first makes the typed text replace the box's content instead of being added to
    // it.
    box->lineEdit()->selectAll();
    QTest::keyClicks(box->lineEdit(), text);
}

// QTest::qWait processes events between checks, so the link, the child process and the form keep
// working while this waits. The result is false only once more than timeoutMs have passed with the
// condition still false.
bool waitFor(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QTest::qWait(10);
    }
    return true;
}

} // namespace

// init() gives each test a fresh folder and a form shown with a Config.dat, its control groups
// enabled and its queue empty. cleanup() destroys the form before the folder and restores the
// English locale.
class TestFrontPanel : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void knobUserSteps_data();
    void knobUserSteps();
    void knobDrag_data();
    void knobDrag();
    void programPositionsRaiseNoChange_data();
    void programPositionsRaiseNoChange();
    void keypadMirrorsChosenKnob_data();
    void keypadMirrorsChosenKnob();
    void readoutDecimals_data();
    void readoutDecimals();
    void toggles_data();
    void toggles();
    void keypadButtons_data();
    void keypadButtons();
    void keypadSequences_data();
    void keypadSequences();
    void keypadRefusesUnreadableEntry();
    void fastKeysLatchInFiveRowsOfTwo();
    void fastKeyApply_data();
    void fastKeyApply();
    void fastKeyUnreadableCaption_data();
    void fastKeyUnreadableCaption();
    void fastKeyEdit_data();
    void fastKeyEdit();
    void fastKeyEditStartsFromCaption();
    void modelLimitsClampKnobs();
    void layoutFits_data();
    void layoutFits();
    void endToEndOnPseudoTerminal();

private:
    // A window whose Config.dat (when there is one) names the given port; shown, with
    // the control groups enabled as after the instrument's first reply.
    void makeForm(bool withConfig, const QString& port = {});
    // The form state's command queue. Since the tests' Config.dat names no port, nothing is
    // written, and each queued command stays here for the tests to clear, assign or compare.
    Lines& queue() { return m_form->state().CommandQueue; }
    template <typename W>
    W* child(const char* name)
    {
        // Searches the whole form tree by object name. A missing name gives a warning and a null
        // pointer, so callers check the result before using it.
        W* w = m_form->findChild<W*>(QString::fromLatin1(name));
        if (!w)
            qWarning("no control named %s", name);
        return w;
    }

    // m_folder holds the program folder the form was made with. m_dialog is parented to the form
    // and so ends with it. m_messages collects every message the program shows through the hook.
    std::unique_ptr<ProgramFolder> m_folder;
    std::unique_ptr<TForm_Main> m_form;
    TForm_FastKey* m_dialog = nullptr;
    QStringList m_messages;
};

void TestFrontPanel::initTestCase()
{
    // The default locale is set to English (US) so that decimal points are read and written as
    // '.'. The message hook set here lasts the whole run, and init() clears what it collected.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    setMessageHook([this](const QString& text) { m_messages << text; });
}

void TestFrontPanel::init()
{
    m_messages.clear();
    makeForm(true);
}

void TestFrontPanel::cleanup()
{
    // The form goes first, so it is gone before the folder it was made with. The locale is reset
    // because some rows switch to German.
    m_form.reset();
    m_folder.reset();
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

void TestFrontPanel::makeForm(bool withConfig, const QString& port)
{
    // The old form is destroyed before the old folder is replaced, keeping the same order as in
    // cleanup().
    m_form.reset();
    m_folder = std::make_unique<ProgramFolder>();
    QVERIFY(m_folder->isValid());
    if (withConfig)
        writeConfig(m_folder->file(QStringLiteral("Config.dat")), port);
    m_form = std::make_unique<TForm_Main>(m_folder->path());
    // The fast key dialog belongs to the form, and every edit a test drives goes through this one
    // instance.
    m_dialog = new TForm_FastKey(m_form.get());
    m_form->setFastKeyDialog(m_dialog);
    if (!withConfig) {
        // The design port (COM1) does not exist here; no window, so the link stays shut.
        return;
    }
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    // This runs before the queue is cleared below, so whatever the start queues is cleared as
    // well.
    QCoreApplication::processEvents(); // the first show's queued start
    // With a port, as end to end, the groups and the queue are left alone so the real start-up
    // exchange runs. Without one, the groups are enabled by hand and tests start from an empty
    // queue.
    if (port.isEmpty()) {
        m_form->SetControlGroupsEnabled(true);
        queue().clear();
    }
}

// ---- Knobs ----

void TestFrontPanel::knobUserSteps_data()
{
    QTest::addColumn<bool>("withConfig");
    QTest::addColumn<QString>("knob");
    QTest::addColumn<double>("start");
    QTest::addColumn<QString>("action"); // a key name or "wheel"
    QTest::addColumn<int>("count");       // key presses, or notches (negative: down)
    QTest::addColumn<Values>("positions"); // at each finished change

    // Steps from Config.dat (ApplyKnobSteps after loading it).
    QTest::newRow("volt up") << true << "V" << 0.0 << "Up" << 1 << Values{0.5};
    QTest::newRow("volt right twice") << true << "V" << 1.0 << "Right" << 2 << Values{1.5, 2.0};
    // 0.3 minus the 0.5 arrow step would be -0.2, which stops at 0.
    QTest::newRow("volt down clamps at 0") << true << "V" << 0.3 << "Down" << 1 << Values{0.0};
    QTest::newRow("volt page up") << true << "V" << 1.0 << "PageUp" << 2 << Values{3.0, 5.0};
    // 19 plus the page step of 2 would be 21, which stops at the 20 V design maximum.
    QTest::newRow("volt page up stops at max") << true << "V" << 19.0 << "PageUp" << 1 << Values{20.0};
    QTest::newRow("volt wheel") << true << "V" << 1.0 << "wheel" << 2 << Values{1.2, 1.4};
    // Each notch finishes its own change, so three notches queue three lines: 0.51, 0.52 and 0.53.
    QTest::newRow("curr three quick notches") << true << "I" << 0.5 << "wheel" << 3 << Values{0.51, 0.52, 0.53};
    QTest::newRow("curr notches down") << true << "I" << 0.5 << "wheel" << -2 << Values{0.49, 0.48};
    QTest::newRow("curr left") << true << "I" << 0.5 << "Left" << 1 << Values{0.45};
    QTest::newRow("curr page down") << true << "I" << 1.0 << "PageDown" << 1 << Values{0.5};
    // Before any settings file the knobs keep their design steps.
    QTest::newRow("design volt arrow") << false << "V" << 0.0 << "Up" << 1 << Values{0.1};
    QTest::newRow("design volt page") << false << "V" << 0.0 << "PageUp" << 1 << Values{1.0};
    QTest::newRow("design volt wheel") << false << "V" << 0.0 << "wheel" << 1 << Values{0.1};
    QTest::newRow("design curr arrow") << false << "I" << 0.0 << "Up" << 1 << Values{0.1};
    QTest::newRow("design curr page") << false << "I" << 0.0 << "PageUp" << 1 << Values{1.0};
    QTest::newRow("design curr wheel") << false << "I" << 0.0 << "wheel" << 1 << Values{0.01};
}

void TestFrontPanel::knobUserSteps()
{
    QFETCH(bool, withConfig);
    QFETCH(QString, knob);
    QFETCH(double, start);
    QFETCH(QString, action);
    QFETCH(int, count);
    QFETCH(Values, positions);

    // Without a config the form is made but not shown. The queue is cleared so that only lines
    // from the key presses or notches are compared.
    if (!withConfig) {
        makeForm(false);
        queue().clear();
    }
    const bool volt = knob == QLatin1String("V");
    auto* k = child<Knob>(volt ? "iKnob_Voltage" : "iKnob_Current");
    auto* setup = child<SevenSegmentReadout>(volt ? "iSevenSegmentAnalog_SteupVoltage" : "iSevenSegmentAnalog_SteupCurrent");
    QVERIFY(k && setup);
    // Setting the position from code gives the start point without a line, as the next check
    // confirms.
    k->setPosition(start);
    QCOMPARE(queue().size(), 0); // a position set by code sends nothing

    const QMap<QString, Qt::Key> keys{{"Up", Qt::Key_Up}, {"Down", Qt::Key_Down}, {"Left", Qt::Key_Left},
        {"Right", Qt::Key_Right}, {"PageUp", Qt::Key_PageUp}, {"PageDown", Qt::Key_PageDown}};
    // For a wheel, a negative count means notches down of -120 each. For keys, the count is used
    // only through its size.
    for (int i = 0; i < std::abs(count); ++i) {
        if (action == QLatin1String("wheel"))
            sendWheel(k, count > 0 ? 120 : -120);
        else
            QTest::keyClick(k, keys.value(action));
    }

    Lines expected;
    // Expected lines come from VoltCommand and CurrCommand, so the test follows the command format
    // and only checks the values and their order.
    for (double p : positions)
        expected << (volt ? VoltCommand(p) : CurrCommand(p));
    QVERIFY2(queue() == expected, describe(queue()).constData());
    QVERIFY(near(k->position(), positions.last()));
    QVERIFY(near(setup->value(), positions.last()));
}

void TestFrontPanel::knobDrag_data()
{
    QTest::addColumn<QString>("knob");
    QTest::addColumn<double>("maxVoltage"); // 0: the design range
    QTest::addColumn<double>("fromDegrees");
    QTest::addColumn<double>("toDegrees");
    QTest::addColumn<double>("minimum"); // the position must end at least here ...
    QTest::addColumn<double>("maximum"); // ... and at most here; no line when both are 0

    // Clockwise (falling angle) turns up; a quarter turn is a third of the 270 degree sweep.
    QTest::newRow("voltage quarter turn") << "V" << 0.0 << 90.0 << 0.0 << 6.0 << 7.5;
    QTest::newRow("current quarter turn") << "I" << 0.0 << 90.0 << 0.0 << 0.35 << 0.45;
    // From 90 to -250 degrees is 340 degrees clockwise, past the end of the sweep. With a model
    // maximum of 10 the knob ends at exactly 10.
    QTest::newRow("past the model maximum") << "V" << 10.0 << 90.0 << -250.0 << 10.0 << 10.0;
    // Turning counter-clockwise from a knob at 0 cannot go lower, so no change finishes and
    // nothing is queued.
    QTest::newRow("back below zero") << "V" << 0.0 << 0.0 << 200.0 << 0.0 << 0.0;
    QTest::newRow("press and release in place") << "V" << 0.0 << 45.0 << 45.0 << 0.0 << 0.0;
}

void TestFrontPanel::knobDrag()
{
    QFETCH(QString, knob);
    QFETCH(double, maxVoltage);
    QFETCH(double, fromDegrees);
    QFETCH(double, toDegrees);
    QFETCH(double, minimum);
    QFETCH(double, maximum);

    // The current maximum passed is 1.2, the same as the design one, so only the voltage top
    // changes.
    if (maxVoltage > 0)
        m_form->applyModelLimits(ModelLimits{maxVoltage, 1.2});
    const bool volt = knob == QLatin1String("V");
    auto* k = child<Knob>(volt ? "iKnob_Voltage" : "iKnob_Current");
    QVERIFY(k);
    const bool moves = !(minimum == 0 && maximum == 0);
    // The drag must finish at most one change, however many mouse moves it took.
    QSignalSpy finished(k, &Knob::positionChangeFinished);

    drag(k, fromDegrees, toDegrees);

    if (!moves) {
        QCOMPARE(finished.count(), 0);
        QCOMPARE(queue(), Lines{});
        return;
    }
    QCOMPARE(finished.count(), 1);
    QVERIFY2(k->position() >= minimum - 1e-9 && k->position() <= maximum + 1e-9, qPrintable(QString::number(k->position())));
    // The expected line is built from the knob's final position, so the queued value must equal
    // the position it shows.
    const QByteArray line = volt ? VoltCommand(k->position()) : CurrCommand(k->position());
    QCOMPARE(queue(), Lines{line});
    if (maxVoltage > 0)
        QCOMPARE(line, QByteArrayLiteral("VOLT 10;:Syst:Err?\n"));
}

void TestFrontPanel::programPositionsRaiseNoChange_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("setCC");
    QTest::addColumn<double>("knobV");
    QTest::addColumn<double>("knobI");
    QTest::addColumn<double>("setupV");
    QTest::addColumn<double>("setupI");
    QTest::addColumn<double>("keypad");
    QTest::addColumn<Lines>("lines");

    // The keypad readout starts at 7 in every row.
    QTest::newRow("VOLT? reply, SET CV") << "VOLT? 12.5" << false << 12.5 << 0.0 << 12.5 << 0.0 << 12.5 << Polls;
    QTest::newRow("VOLT? reply, SET CC") << "VOLT? 12.5" << true << 12.5 << 0.0 << 12.5 << 0.0 << 7.0 << Polls;
    // The readout shows the reply; the knob, and so the keypad mirror, stop at the maximum.
    QTest::newRow("VOLT? reply above range") << "VOLT? 25" << false << 20.0 << 0.0 << 25.0 << 0.0 << 20.0 << Polls;
    QTest::newRow("CURR? reply, SET CC") << "CURR? 0.75" << true << 0.0 << 0.75 << 0.0 << 0.75 << 0.75 << Polls;
    QTest::newRow("CURR? reply, SET CV") << "CURR? 0.75" << false << 0.0 << 0.75 << 0.0 << 0.75 << 7.0 << Polls;
    QTest::newRow("keypad Enter") << "keypad" << false << 7.0 << 0.0 << 7.0 << 0.0 << 7.0 << Lines{VoltCommand(7)};
    // A preset is a setpoint like any other: the keypad shows it too.
    QTest::newRow("fast key") << "fastkey" << false << 3.0 << 0.5 << 3.0 << 0.5 << 3.0
                              << Lines{VoltCommand(3), CurrCommand(0.5)};
    // The knobs start at 9 and 1.0 and are clamped to 5 and 0.25. The setup readouts stay at 0 and
    // the keypad at 7, and no line is sent for a limit.
    QTest::newRow("model limits") << "limits" << false << 5.0 << 0.25 << 0.0 << 0.0 << 7.0 << Lines{};
}

void TestFrontPanel::programPositionsRaiseNoChange()
{
    QFETCH(QString, source);
    QFETCH(bool, setCC);
    QFETCH(double, knobV);
    QFETCH(double, knobI);
    QFETCH(double, setupV);
    QFETCH(double, setupI);
    QFETCH(double, keypad);
    QFETCH(Lines, lines);

    // Every source here moves the knobs from code, so both spies must stay at zero. They are made
    // before anything changes.
    QSignalSpy finishedV(m_form->iKnob_Voltage, &Knob::positionChangeFinished);
    QSignalSpy finishedI(m_form->iKnob_Current, &Knob::positionChangeFinished);
    child<QRadioButton>(setCC ? "TeThemeRadioButton4" : "TeThemeRadioButton3")->setChecked(true);
    m_form->iSevenSegmentAnalog_EnterValue->setValue(7);

    if (source.startsWith(QLatin1String("VOLT?")) || source.startsWith(QLatin1String("CURR?"))) {
        // The query is queued first so that HandleResponse takes the reply as its answer. mid(6)
        // drops the query and its space: "VOLT? 25" gives "25".
        queue() << source.left(5).toLatin1() + '\n';
        m_form->link().HandleResponse(source.mid(6).toLatin1());
        // No line was written, so the overtime timer is stopped to keep it from firing during the
        // rest of the test.
        m_form->link().Timer_OverTime().stop();
    } else if (source == QLatin1String("keypad")) {
        // Enter with the keypad at 7 under SET CV queues a 7 V line.
        QTest::mouseClick(child<QPushButton>("Button26"), Qt::LeftButton);
    } else if (source == QLatin1String("fastkey")) {
        m_form->tbFastKey[4]->setText(QStringLiteral("3V/0.5A"));
        QTest::mouseClick(m_form->tbFastKey[4], Qt::LeftButton);
    } else {
        m_form->iKnob_Voltage->setPosition(9);
        m_form->iKnob_Current->setPosition(1.0);
        m_form->applyModelLimits(ModelLimits{5, 0.25});
    }

    QCOMPARE(finishedV.count(), 0);
    QCOMPARE(finishedI.count(), 0);
    QVERIFY2(queue() == lines, describe(queue()).constData());
    QVERIFY(near(m_form->iKnob_Voltage->position(), knobV));
    QVERIFY(near(m_form->iKnob_Current->position(), knobI));
    QVERIFY(near(m_form->iSevenSegmentAnalog_SteupVoltage->value(), setupV));
    QVERIFY(near(m_form->iSevenSegmentAnalog_SteupCurrent->value(), setupI));
    QVERIFY(near(m_form->iSevenSegmentAnalog_EnterValue->value(), keypad));
    QVERIFY(m_messages.isEmpty());
}

void TestFrontPanel::keypadMirrorsChosenKnob_data()
{
    QTest::addColumn<bool>("setCC");
    QTest::addColumn<bool>("turnCurrent");
    QTest::addColumn<double>("keypad");

    // The keypad readout starts at 7; the voltage knob goes to 0.5, the current knob to 0.05.
    QTest::newRow("SET CV, voltage knob") << false << false << 0.5;
    QTest::newRow("SET CV, current knob") << false << true << 7.0;
    QTest::newRow("SET CC, current knob") << true << true << 0.05;
    QTest::newRow("SET CC, voltage knob") << true << false << 7.0;
}

void TestFrontPanel::keypadMirrorsChosenKnob()
{
    QFETCH(bool, setCC);
    QFETCH(bool, turnCurrent);
    QFETCH(double, keypad);

    child<QRadioButton>(setCC ? "TeThemeRadioButton4" : "TeThemeRadioButton3")->setChecked(true);
    // Button14Click(3) adds 3 to EntryText "0", giving "03". The setValue(7) that follows changes
    // only the readout, not that text.
    m_form->Button14Click(3); // a digit typed before the turn ...
    m_form->iSevenSegmentAnalog_EnterValue->setValue(7);
    // One arrow step from Config.dat: 0.5 on the voltage knob, 0.05 on the current knob, starting
    // from 0.
    QTest::keyClick(turnCurrent ? m_form->iKnob_Current : m_form->iKnob_Voltage, Qt::Key_Up);
    QVERIFY(near(m_form->iSevenSegmentAnalog_EnterValue->value(), keypad));
    // ... and the text it started goes on after it.
    QCOMPARE(m_form->state().EntryText, QStringLiteral("03"));
    // Whether or not the keypad mirrors it, the turn queues exactly one line.
    QCOMPARE(queue().size(), 1);
}

// ---- Readouts and switches ----

void TestFrontPanel::readoutDecimals_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("shown");

    QTest::newRow("present voltage") << "iSevenSegmentAnalog_PresentVoltage" << 12.5 << "12.5000";
    QTest::newRow("setup voltage") << "iSevenSegmentAnalog_SteupVoltage" << 12.5 << "12.5000";
    // Present current shows five decimals and setup current four. Each row pins the text for one
    // readout.
    QTest::newRow("present current") << "iSevenSegmentAnalog_PresentCurrent" << 0.8 << "0.80000";
    QTest::newRow("setup current") << "iSevenSegmentAnalog_SteupCurrent" << 0.8 << "0.8000";
    QTest::newRow("keypad") << "iSevenSegmentAnalog_EnterValue" << 1.25 << "1.2500";
    QTest::newRow("voltmeter") << "iSevenSegmentAnalog_DVM" << 3.7 << "3.7000";
}

void TestFrontPanel::readoutDecimals()
{
    QFETCH(QString, name);
    QFETCH(double, value);
    QFETCH(QString, shown);

    auto* r = m_form->findChild<SevenSegmentReadout*>(name);
    QVERIFY(r);
    QCOMPARE(r->digitCount(), 7);
    // Every readout in a fresh form starts at 0.
    QCOMPARE(r->value(), 0.0);
    r->setValue(value);
    QCOMPARE(r->displayText(), shown);
}

void TestFrontPanel::toggles_data()
{
    QTest::addColumn<QString>("toggle");
    QTest::addColumn<bool>("startOn");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("action"); // "click", or a reply to OUTP?
    QTest::addColumn<bool>("endOn");
    QTest::addColumn<Lines>("lines");

    const QByteArray on = OutputCommand(true), off = OutputCommand(false);
    QTest::newRow("output clicked on") << "Output" << false << true << "click" << true << Lines{on};
    QTest::newRow("output clicked off") << "Output" << true << true << "click" << false << Lines{off};
    QTest::newRow("sense clicked on") << "Sense" << false << true << "click" << true << Lines{SenseCommand(true)};
    QTest::newRow("sense clicked off") << "Sense" << true << true << "click" << false << Lines{SenseCommand(false)};
    // Clicking while the groups are disabled neither flips the switch nor queues anything.
    QTest::newRow("output click while disabled") << "Output" << false << false << "click" << false << Lines{};
    // The reply's change runs the handler; the queued command is the next line written.
    QTest::newRow("reply 1 while off") << "Output" << false << true << "1" << true << Lines{on};
    // A reply that matches the switch changes nothing, so the queue holds only the polls.
    QTest::newRow("reply 1 while on") << "Output" << true << true << "1" << true << Polls;
    QTest::newRow("reply 0 while on") << "Output" << true << true << "0" << false << Lines{off};
    // A trailing carriage return does not stop "1" from being read as on.
    QTest::newRow("reply 1 with CR keeps on") << "Output" << true << true << "1\r" << true << Polls;
    // Disabled groups do not stop a reply from flipping the switch, and the flip still queues its
    // command.
    QTest::newRow("reply 1 while disabled") << "Output" << false << false << "1" << true << Lines{on};
    QTest::newRow("reply 0 while disabled") << "Output" << true << false << "0" << false << Lines{off};
}

void TestFrontPanel::toggles()
{
    QFETCH(QString, toggle);
    QFETCH(bool, startOn);
    QFETCH(bool, enabled);
    QFETCH(QString, action);
    QFETCH(bool, endOn);
    QFETCH(Lines, lines);

    // The sense switch's object name uses "Sens", so "Sense" is mapped to it before the name is
    // built.
    auto* t = m_form->findChild<ToggleSwitch*>(QStringLiteral("iSwitchToggle_%1OnOff").arg(toggle == QLatin1String("Sense") ? QStringLiteral("Sens") : toggle));
    QVERIFY(t);
    QVERIFY(!t->isActive()); // off at start
    // The start state is set from code, and the queue is cleared afterwards so only lines from the
    // action are compared.
    t->setActive(startOn);
    queue().clear();
    m_form->SetControlGroupsEnabled(enabled);

    if (action == QLatin1String("click")) {
        QTest::mouseClick(t, Qt::LeftButton);
    } else {
        // As with the setpoint replies: OUTP? is queued first so the reply is taken as its answer.
        queue() << QByteArrayLiteral("OUTP?\n");
        m_form->link().HandleResponse(action.toLatin1());
        m_form->link().Timer_OverTime().stop();
    }
    QCOMPARE(t->isActive(), endOn);
    QVERIFY2(queue() == lines, describe(queue()).constData());
}

// ---- Keypad ----

void TestFrontPanel::keypadButtons_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("digit"); // -1: not a digit

    QTest::newRow("1") << "Button14" << "1" << 0 << 0 << 1;
    QTest::newRow("2") << "Button15" << "2" << 0 << 1 << 2;
    QTest::newRow("3") << "Button16" << "3" << 0 << 2 << 3;
    QTest::newRow("ESC") << "Button17" << "ESC" << 0 << 3 << -1;
    QTest::newRow("4") << "Button18" << "4" << 1 << 0 << 4;
    QTest::newRow("5") << "Button19" << "5" << 1 << 1 << 5;
    QTest::newRow("6") << "Button20" << "6" << 1 << 2 << 6;
    QTest::newRow("0") << "Button21" << "0" << 1 << 3 << 0;
    QTest::newRow("7") << "Button22" << "7" << 2 << 0 << 7;
    QTest::newRow("8") << "Button23" << "8" << 2 << 1 << 8;
    QTest::newRow("9") << "Button24" << "9" << 2 << 2 << 9;
    QTest::newRow(".") << "Button25" << "." << 2 << 3 << -1;
}

void TestFrontPanel::keypadButtons()
{
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(int, digit);

    // The button is looked up inside the keypad group only, so a button of that name elsewhere on
    // the form would not pass.
    auto* b = m_form->TeThemeGroupBox_SetValue->findChild<QPushButton*>(name);
    QVERIFY(b);
    QCOMPARE(b->text(), caption);
    // Three rows of four: the "1" key is the grid's origin.
    auto* origin = child<QPushButton>("Button14");
    // The grid step is taken from "1" to "2" across and from "1" to "4" down. The "0" key, at row
    // 1 and column 3, must then lie exactly one step down and three steps across.
    const QPoint step(child<QPushButton>("Button15")->x() - origin->x(), child<QPushButton>("Button18")->y() - origin->y());
    QVERIFY(step.x() > 0 && step.y() > 0);
    QCOMPARE(b->x() - origin->x(), column * step.x());
    QCOMPARE(b->y() - origin->y(), row * step.y());
    // Enter stands to the right of the digits, as tall as the three rows.
    auto* enter = child<QPushButton>("Button26");
    QVERIFY(enter->geometry().left() > b->geometry().right());
    QVERIFY(enter->geometry().top() <= b->geometry().top() && enter->geometry().bottom() >= b->geometry().bottom());

    if (digit >= 0) {
        QTest::mouseClick(b, Qt::LeftButton);
        // A fresh entry is "0", so a digit is added to it: key 5 gives "05" and a readout of 5.
        QCOMPARE(m_form->state().EntryText, QStringLiteral("0") + QString::number(digit));
        QCOMPARE(m_form->iSevenSegmentAnalog_EnterValue->value(), double(digit));
    }
}

void TestFrontPanel::keypadSequences_data()
{
    QTest::addColumn<bool>("setCC");
    QTest::addColumn<QString>("keys");      // digits, ".", X = ESC, E = Enter
    QTest::addColumn<Values>("readouts");    // the keypad readout after each key
    QTest::addColumn<QString>("entryText");
    QTest::addColumn<bool>("entryDone");
    QTest::addColumn<Lines>("lines");
    QTest::addColumn<double>("knob");        // the chosen knob at the end

    // After ".", the readout still shows 1. After Enter the text is empty and the entry is done.
    QTest::newRow("1.25 Enter, SET CV") << false << "1.25E" << Values{1, 1, 1.2, 1.25, 1.25} << "" << true
                                        << Lines{VoltCommand(1.25)} << 1.25;
    // 30 would be above the 20 V maximum, so Enter sends 20 and sets the knob to 20.
    QTest::newRow("30 Enter clamps to the voltage maximum") << false << "30E" << Values{3, 30, 20} << "" << true
                                                            << Lines{VoltCommand(20)} << 20.0;
    QTest::newRow("1.5 Enter clamps to the current maximum") << true << "1.5E" << Values{1, 1, 1.5, 1.2} << ""
                                                             << true << Lines{CurrCommand(1.2)} << 1.2;
    // The second point is kept in the text but does not count in the value, so "0..5" reads as
    // 0.5.
    QTest::newRow("two points read as one") << false << "..5" << Values{0, 0, 0.5} << "0..5" << false << Lines{} << 0.0;
    // Only six decimals count: after the seventh the readout stays at 0.123456, while the text
    // keeps all seven.
    QTest::newRow("seventh decimal ignored") << false << ".1234567"
                                             << Values{0, 0.1, 0.12, 0.123, 0.1234, 0.12345, 0.123456, 0.123456}
                                             << "0.1234567" << false << Lines{} << 0.0;
    // Enter on the bare "0" sends 0. ESC resets the entry, so 7 is then added to "0", giving "07".
    QTest::newRow("Enter ESC 7") << false << "EX7" << Values{0, 0, 7} << "07" << false << Lines{VoltCommand(0)} << 0.0;
    QTest::newRow("first digits append to 0") << false << "52" << Values{5, 52} << "052" << false << Lines{} << 0.0;
    // After Enter a digit replaces the text instead of being added to "0", so 3 then 4 gives "34".
    QTest::newRow("after Enter a digit starts anew") << false << "12E34" << Values{1, 12, 12, 3, 34} << "34" << false
                                                     << Lines{VoltCommand(12)} << 12.0;
    // ESC puts the readout at 0 and the text back to "0", so the 3 that follows gives "03".
    QTest::newRow("ESC keeps typing from 0") << false << "12X3" << Values{1, 12, 0, 3} << "03" << false << Lines{}
                                             << 0.0;
    // The two literals join into "1EE". The second Enter sends the same value again.
    QTest::newRow("Enter twice sends twice") << true << "1E" "E" << Values{1, 1, 1} << "" << true
                                             << Lines{CurrCommand(1), CurrCommand(1)} << 1.0;
    // Enter with nothing typed sends 0 for the chosen quantity, here current under SET CC.
    QTest::newRow("Enter with nothing typed") << true << "E" << Values{0} << "" << true << Lines{CurrCommand(0)} << 0.0;
}

void TestFrontPanel::keypadSequences()
{
    QFETCH(bool, setCC);
    QFETCH(QString, keys);
    QFETCH(Values, readouts);
    QFETCH(QString, entryText);
    QFETCH(bool, entryDone);
    QFETCH(Lines, lines);
    QFETCH(double, knob);

    QCOMPARE(m_form->state().EntryText, QStringLiteral("0"));
    QCOMPARE(m_form->state().EntryDone, false);
    QVERIFY(child<QRadioButton>("TeThemeRadioButton3")->isChecked()); // SET CV at start
    if (setCC)
        QTest::mouseClick(child<QRadioButton>("TeThemeRadioButton4"), Qt::LeftButton);
    QCOMPARE(child<QRadioButton>("TeThemeRadioButton3")->isChecked(), !setCC);
    QSignalSpy finishedV(m_form->iKnob_Voltage, &Knob::positionChangeFinished);
    QSignalSpy finishedI(m_form->iKnob_Current, &Knob::positionChangeFinished);

    QCOMPARE(keys.size(), readouts.size());
    for (qsizetype i = 0; i < keys.size(); ++i) {
        QTest::mouseClick(child<QPushButton>(keypadButton(keys[i])), Qt::LeftButton);
        const double shown = m_form->iSevenSegmentAnalog_EnterValue->value();
        // On failure, the message gives the key's index and the readout to 12 significant digits.
        QVERIFY2(near(shown, readouts[i]), qPrintable(QStringLiteral("after key %1: %2").arg(i).arg(shown, 0, 'g', 12)));
    }
    QCOMPARE(m_form->state().EntryText, entryText);
    QCOMPARE(m_form->state().EntryDone, entryDone);
    QVERIFY2(queue() == lines, describe(queue()).constData());
    Knob* chosen = setCC ? m_form->iKnob_Current : m_form->iKnob_Voltage;
    QVERIFY(near(chosen->position(), knob));
    // Setup readouts are checked only when a line went out, because a setpoint is applied only by
    // Enter.
    if (!lines.isEmpty()) {
        auto* setup = setCC ? m_form->iSevenSegmentAnalog_SteupCurrent : m_form->iSevenSegmentAnalog_SteupVoltage;
        QVERIFY(near(setup->value(), knob));
    }
    QCOMPARE(finishedV.count() + finishedI.count(), 0);
    // A clamp to the maximum is never silent.
    const bool clamped = QString::fromLatin1(QTest::currentDataTag()).contains(QLatin1String("clamps"));
    QCOMPARE(m_messages.size(), clamped ? 1 : 0);
    if (clamped)
        QVERIFY2(m_messages.first().endsWith(QStringLiteral("; %1 was set.").arg(withUnit(knob, setCC ? Quantity::Current : Quantity::Voltage))),
            qPrintable(m_messages.first()));
}

// A whole part too long for a number: the readout keeps the last number, the user hears
// of it once, and Enter sends nothing (not the older number), keeping the digits typed.
void TestFrontPanel::keypadRefusesUnreadableEntry()
{
    // The eleven digits build "012345678901". The readout keeps 1234567890, the last value that
    // could be read, and a twelfth digit adds no second message.
    for (const QChar key : QStringLiteral("12345678901"))
        QTest::mouseClick(child<QPushButton>(keypadButton(key)), Qt::LeftButton);
    QTest::mouseClick(child<QPushButton>(keypadButton(QLatin1Char('2'))), Qt::LeftButton);
    QCOMPARE(m_form->iSevenSegmentAnalog_EnterValue->value(), 1234567890.0);
    QCOMPARE(m_messages.size(), 1);
    QVERIFY2(m_messages.first().contains(QStringLiteral("012345678901")), qPrintable(m_messages.first()));

    QTest::mouseClick(child<QPushButton>(keypadButton(QLatin1Char('E'))), Qt::LeftButton);
    // Enter reports once more, sends nothing, and leaves the twelve typed digits with the entry
    // not done.
    QCOMPARE(m_messages.size(), 2);
    QVERIFY(queue().isEmpty());
    QCOMPARE(m_form->state().EntryText, QStringLiteral("0123456789012"));
    QCOMPARE(m_form->state().EntryDone, false);
    QCOMPARE(m_form->iKnob_Voltage->position(), 0.0);

    // ESC starts again, and the next entry goes out.
    for (const QChar key : QStringLiteral("X5E"))
        QTest::mouseClick(child<QPushButton>(keypadButton(key)), Qt::LeftButton);
    QVERIFY2(queue() == Lines{VoltCommand(5)}, describe(queue()).constData());
    QCOMPARE(m_messages.size(), 2);
}

// ---- Fast keys ----

void TestFrontPanel::fastKeysLatchInFiveRowsOfTwo()
{
    // The ten keys are found by name inside the fast key group, and each starts with the caption
    // "0V/0A".
    QToolButton* keys[10];
    for (int k = 0; k < 10; ++k) {
        keys[k] = m_form->TeThemeGroupBoxFastKey->findChild<QToolButton*>(QStringLiteral("tbFastKey%1").arg(k + 1));
        QVERIFY(keys[k]);
        QCOMPARE(keys[k]->text(), QStringLiteral("0V/0A"));
    }
    // Keys pair as 1-2, 3-4 and so on: each pair shares a row with the left key first. Each left
    // key lines up under the left key of the row before.
    for (int row = 0; row < 5; ++row) {
        QToolButton* left = keys[2 * row];
        QToolButton* right = keys[2 * row + 1];
        QCOMPARE(left->y(), right->y());
        QVERIFY(left->geometry().right() < right->geometry().left());
        if (row > 0) {
            QCOMPARE(left->x(), keys[2 * row - 2]->x());
            QVERIFY(left->geometry().top() > keys[2 * row - 2]->geometry().bottom());
        }
    }

    // The 1-based numbers of the keys that are checked.
    auto down = [&] {
        QList<int> d;
        for (int k = 0; k < 10; ++k)
            if (keys[k]->isChecked())
                d << k + 1;
        return d;
    };
    // Key 1 latches, key 8 takes the latch, and key 8 pressed again releases it. Each of the three
    // left presses still applies "0V/0A".
    QTest::mouseClick(keys[0], Qt::LeftButton);
    QCOMPARE(down(), QList<int>{1});
    QTest::mouseClick(keys[7], Qt::LeftButton);
    QCOMPARE(down(), QList<int>{8});
    QTest::mouseClick(keys[7], Qt::LeftButton);
    QCOMPARE(down(), QList<int>{});
    // Each left press applied its preset, voltage line first.
    const Lines zero{VoltCommand(0), CurrCommand(0)};
    QCOMPARE(queue(), zero + zero + zero);
    // A right press edits, it does not latch.
    whenDialogShows(m_form.get(), [](TForm_FastKey* d) { QTest::mouseClick(d->TeThemeButton2, Qt::LeftButton); });
    QTest::mouseClick(keys[2], Qt::RightButton);
    QCOMPARE(down(), QList<int>{});
    // Still the six lines from the left presses: an edit that is cancelled sends nothing.
    QCOMPARE(queue().size(), 6);
}

void TestFrontPanel::fastKeyApply_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<double>("maxVoltage"); // 0: the design range
    QTest::addColumn<double>("maxCurrent");
    QTest::addColumn<double>("voltage");
    QTest::addColumn<double>("current");
    QTest::addColumn<QByteArray>("voltLine");
    QTest::addColumn<QByteArray>("currLine");

    QTest::newRow("start caption") << "en" << "0V/0A" << 0.0 << 0.0 << 0.0 << 0.0 << QByteArray("VOLT 0;:Syst:Err?\n")
                                   << QByteArray("Curr 0;:Syst:Err?\n");
    QTest::newRow("point") << "en" << "12.5V/0.8A" << 0.0 << 0.0 << 12.5 << 0.8 << QByteArray("VOLT 12.5;:Syst:Err?\n")
                           << QByteArray("Curr 0.8;:Syst:Err?\n");
    // Lines to the instrument use '.' whatever the locale, and a caption is read with either ','
    // or '.' in either locale.
    QTest::newRow("comma caption, comma locale") << "de" << "12,5V/0,8A" << 0.0 << 0.0 << 12.5 << 0.8
                                                 << QByteArray("VOLT 12.5;:Syst:Err?\n")
                                                 << QByteArray("Curr 0.8;:Syst:Err?\n");
    QTest::newRow("point caption, comma locale") << "de" << "1.25V/0.5A" << 0.0 << 0.0 << 1.25 << 0.5
                                                 << QByteArray("VOLT 1.25;:Syst:Err?\n")
                                                 << QByteArray("Curr 0.5;:Syst:Err?\n");
    QTest::newRow("comma caption, point locale") << "en" << "1,25V/0,5A" << 0.0 << 0.0 << 1.25 << 0.5
                                                 << QByteArray("VOLT 1.25;:Syst:Err?\n")
                                                 << QByteArray("Curr 0.5;:Syst:Err?\n");
    // 12.5 V and 3 A are clamped to the model's 10 V and 1 A.
    QTest::newRow("above the model maxima") << "en" << "12.5V/3A" << 10.0 << 1.0 << 10.0 << 1.0
                                            << QByteArray("VOLT 10;:Syst:Err?\n") << QByteArray("Curr 1;:Syst:Err?\n");
    // Without a model the design maxima apply: 25 V becomes 20 and 2 A becomes 1.2.
    QTest::newRow("above the design maxima") << "en" << "25V/2A" << 0.0 << 0.0 << 20.0 << 1.2
                                             << QByteArray("VOLT 20;:Syst:Err?\n")
                                             << QByteArray("Curr 1.2;:Syst:Err?\n");
}

void TestFrontPanel::fastKeyApply()
{
    QFETCH(QString, locale);
    QFETCH(QString, caption);
    QFETCH(double, maxVoltage);
    QFETCH(double, maxCurrent);
    QFETCH(double, voltage);
    QFETCH(double, current);
    QFETCH(QByteArray, voltLine);
    QFETCH(QByteArray, currLine);

    if (locale == QLatin1String("de"))
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    if (maxVoltage > 0)
        m_form->applyModelLimits(ModelLimits{maxVoltage, maxCurrent});
    // The knobs and keypad are set from code to values that differ from most presets, so every
    // change the preset makes can be seen.
    m_form->iKnob_Voltage->setPosition(5);
    m_form->iKnob_Current->setPosition(0.3);
    m_form->iSevenSegmentAnalog_EnterValue->setValue(7);
    QSignalSpy finishedV(m_form->iKnob_Voltage, &Knob::positionChangeFinished);
    QSignalSpy finishedI(m_form->iKnob_Current, &Knob::positionChangeFinished);
    // Filling the queue with polls shows that the preset's lines go after them and replace none.
    queue() = Polls; // the setting goes behind the polls already queued

    QToolButton* key = m_form->tbFastKey[9];
    key->setText(caption);
    QTest::mouseClick(key, Qt::LeftButton);

    QVERIFY2(queue() == (Polls + Lines{voltLine, currLine}), describe(queue()).constData());
    QVERIFY(near(m_form->iKnob_Voltage->position(), voltage));
    QVERIFY(near(m_form->iKnob_Current->position(), current));
    QVERIFY(near(m_form->iSevenSegmentAnalog_SteupVoltage->value(), voltage));
    QVERIFY(near(m_form->iSevenSegmentAnalog_SteupCurrent->value(), current));
    // SET CV is checked: the keypad shows the preset's voltage as it shows every setpoint.
    QVERIFY(near(m_form->iSevenSegmentAnalog_EnterValue->value(), voltage));
    QCOMPARE(finishedV.count() + finishedI.count(), 0);
    // The caption stays as typed even when its values were clamped.
    QCOMPARE(key->text(), caption);
    // A preset applied at the maximum says so, naming the maximum.
    const bool clamped = QString::fromLatin1(QTest::currentDataTag()).startsWith(QLatin1String("above"));
    QCOMPARE(m_messages.size(), clamped ? 1 : 0);
    if (clamped)
        QVERIFY2(m_messages.first().contains(QStringLiteral("%1 was set.").arg(withUnit(voltage, Quantity::Voltage))),
            qPrintable(m_messages.first()));
}

void TestFrontPanel::fastKeyUnreadableCaption_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("button");

    // A settings file may carry any caption; a number too large to read is reported.
    QTest::newRow("voltage, apply") << "99999999999V/1A" << int(Qt::LeftButton);
    QTest::newRow("current, apply") << "5V/99999999999A" << int(Qt::LeftButton);
    QTest::newRow("current, edit") << "5V/99999999999A" << int(Qt::RightButton);
}

void TestFrontPanel::fastKeyUnreadableCaption()
{
    QFETCH(QString, caption);
    QFETCH(int, button);

    // The knobs and the dialog's voltage field get values of their own, so a partial apply or a
    // partial fill of the fields would show.
    m_form->iKnob_Voltage->setPosition(1);
    m_form->iKnob_Current->setPosition(0.2);
    m_dialog->iAnalogOutput_Ch1FastKeyV->setValue(2);
    QToolButton* key = m_form->tbFastKey[6];
    key->setText(caption);
    // The watch outlives this function when no dialog comes; it is ended only with the form at
    // cleanup. A shared flag keeps the lambda from pointing at a local that is gone.
    auto dialogShown = std::make_shared<bool>(false);
    whenDialogShows(m_form.get(), [dialogShown](TForm_FastKey* d) {
        *dialogShown = true;
        d->reject();
    });
    QTest::mouseClick(key, Qt::MouseButton(button));

    QCOMPARE(m_messages.size(), 1);
    QVERIFY(!*dialogShown);
    // Nothing moved and nothing was sent: the knobs still match the instrument.
    QCOMPARE(queue(), Lines{});
    QCOMPARE(m_form->iKnob_Voltage->position(), 1.0);
    QCOMPARE(m_form->iKnob_Current->position(), 0.2);
    QCOMPARE(m_dialog->iAnalogOutput_Ch1FastKeyV->value(), 2.0);
    QCOMPARE(key->text(), caption);
}

void TestFrontPanel::fastKeyEdit_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<int>("button"); // Qt::MouseButton
    QTest::addColumn<double>("maxVoltage"); // 0: no model identified
    QTest::addColumn<QString>("typedV");
    QTest::addColumn<QString>("typedA");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<Lines>("applied"); // a left press afterwards

    // Both right and middle presses open the editor.
    const int right = Qt::RightButton, middle = Qt::MiddleButton;
    QTest::newRow("right, OK") << "en" << right << 0.0 << "12.5" << "0.8" << true << "12.5V/0.8A"
                               << Lines{VoltCommand(12.5), CurrCommand(0.8)};
    QTest::newRow("middle, OK") << "en" << middle << 0.0 << "3" << "0.125" << true << "3V/0.125A"
                                << Lines{VoltCommand(3), CurrCommand(0.125)};
    // Typed in German as "12,5", the caption keeps the comma while the lines use '.'.
    QTest::newRow("comma locale") << "de" << right << 0.0 << "12,5" << "0,8" << true << "12,5V/0,8A"
                                  << Lines{"VOLT 12.5;:Syst:Err?\n", "Curr 0.8;:Syst:Err?\n"};
    // Cancel keeps "0V/0A", so the left press afterwards sends zeros.
    QTest::newRow("Cancel") << "en" << right << 0.0 << "12.5" << "0.8" << false << "0V/0A"
                            << Lines{VoltCommand(0), CurrCommand(0)};
    // With a 10 V / 1 A model, the fields clamp 12.5 to 10 and 3 to 1, with one message each,
    // giving "10V/1A".
    QTest::newRow("fields stop at the model maxima") << "en" << right << 10.0 << "12.5" << "3" << true << "10V/1A"
                                                     << Lines{VoltCommand(10), CurrCommand(1)};
    // Unlimited before a model is known (the caption then applies within the knobs' range).
    QTest::newRow("no limit before a model") << "en" << right << 0.0 << "150" << "2" << true << "150V/2A"
                                             << Lines{VoltCommand(20), CurrCommand(1.2)};
    // 0.00001 is kept in fixed notation, not exponent form, in the caption and in the line.
    QTest::newRow("tiny value keeps fixed notation") << "en" << right << 0.0 << "0.00001" << "0.5" << true
                                                     << "0.00001V/0.5A" << Lines{VoltCommand(0.00001), CurrCommand(0.5)};
}

void TestFrontPanel::fastKeyEdit()
{
    QFETCH(QString, locale);
    QFETCH(int, button);
    QFETCH(double, maxVoltage);
    QFETCH(QString, typedV);
    QFETCH(QString, typedA);
    QFETCH(bool, ok);
    QFETCH(QString, caption);
    QFETCH(Lines, applied);

    if (locale == QLatin1String("de"))
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // The current maximum is 1.0, which gives the "10V/1A" caption in the clamping row.
    if (maxVoltage > 0)
        m_form->applyModelLimits(ModelLimits{maxVoltage, 1.0});
    QToolButton* key = m_form->tbFastKey[3];
    // Kept so that a cancelled edit can be shown to leave the tooltip as it was.
    const QString hintBefore = key->toolTip();
    // Only look inside the dialog here: a failed check there would leave it open.
    struct Seen {
        // The dialog's name, unit texts, decimals, whether the voltage field is limited, and its
        // minimum and maximum sizes. All are compared after the dialog has closed.
        bool shown = false;
        QString name, unitV, unitA;
        int decimalsV = 0, decimalsA = 0;
        bool limited = false;
        QSize minimum, maximum;
    } seen;
    whenDialogShows(m_form.get(), [&](TForm_FastKey* d) {
        seen = {true, d->objectName(), d->iAnalogOutput_Ch1FastKeyV->unitText(), d->iAnalogOutput_Ch1FastKeyA->unitText(),
                d->iAnalogOutput_Ch1FastKeyV->decimals(), d->iAnalogOutput_Ch1FastKeyA->decimals(),
                d->iAnalogOutput_Ch1FastKeyV->hasLimits(), d->minimumSize(), d->maximumSize()};
        typeInto(d->iAnalogOutput_Ch1FastKeyV, typedV);
        typeInto(d->iAnalogOutput_Ch1FastKeyA, typedA);
        // TeThemeButton1 is OK and TeThemeButton2 is Cancel.
        QTest::mouseClick(ok ? d->TeThemeButton1 : d->TeThemeButton2, Qt::LeftButton);
    });
    // This returns only after the callback has closed the dialog, because exec() runs inside the
    // click.
    QTest::mouseClick(key, Qt::MouseButton(button));
    QVERIFY(seen.shown);
    QCOMPARE(seen.name, QStringLiteral("Form_FastKey"));
    QCOMPARE(seen.unitV, QStringLiteral("V"));
    QCOMPARE(seen.unitA, QStringLiteral("A"));
    QCOMPARE(seen.decimalsV, 3);
    QCOMPARE(seen.decimalsA, 3);
    QCOMPARE(seen.limited, maxVoltage > 0);
    // Equal minimum and maximum sizes mean the dialog cannot be resized. Its size is at least 290
    // by 81.
    QCOMPARE(seen.minimum, seen.maximum); // fixed size
    QVERIFY(seen.minimum.width() >= 290 && seen.minimum.height() >= 81);
    QVERIFY(!m_dialog->isVisible());
    QCOMPARE(key->text(), caption);
    // The tooltip follows the caption only when the edit was accepted.
    QCOMPARE(key->toolTip(), ok ? caption : hintBefore);
    QCOMPARE(queue(), Lines{}); // editing sends nothing

    // A left press afterwards applies whatever caption the edit left.
    QTest::mouseClick(key, Qt::LeftButton);
    QVERIFY2(queue() == applied, describe(queue()).constData());
    // Clamps say so: in the dialog's boxes, and when a preset is applied at the maximum.
    const QString tag = QString::fromLatin1(QTest::currentDataTag());
    // The messages expected for the clamping rows. Every other row expects none.
    QStringList said;
    if (tag == QLatin1String("fields stop at the model maxima"))
        said << QStringLiteral("12.5 V is above the instrument's maximum of 10 V; the box now holds 10 V.")
             << QStringLiteral("3 A is above the instrument's maximum of 1 A; the box now holds 1 A.");
    else if (tag == QLatin1String("no limit before a model"))
        said << QStringLiteral("The preset 150V/2A: 150 V is above the instrument's maximum of 20 V; 20 V was set. "
                               "2 A is above the instrument's maximum of 1.2 A; 1.2 A was set.");
    QCOMPARE(m_messages, said);
}

void TestFrontPanel::fastKeyEditStartsFromCaption()
{
    QList<double> seen;
    // The dialog opens and closes inside mouseClick, so the references the callback holds stay
    // valid.
    const auto openAndCancel = [&](QToolButton* key) {
        whenDialogShows(m_form.get(), [&](TForm_FastKey* d) {
            seen << d->iAnalogOutput_Ch1FastKeyV->value() << d->iAnalogOutput_Ch1FastKeyA->value();
            QTest::mouseClick(d->TeThemeButton2, Qt::LeftButton);
        });
        QTest::mouseClick(key, Qt::RightButton);
    };
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // "3,5V/0,25A" is read in the German locale as 3.5 and 0.25. "1.5V/2A" uses points even so.
    m_form->tbFastKey[0]->setText(QStringLiteral("3,5V/0,25A"));
    m_form->tbFastKey[1]->setText(QStringLiteral("no preset"));
    m_form->tbFastKey[2]->setText(QStringLiteral("1.5V/2A"));
    openAndCancel(m_form->tbFastKey[0]);
    openAndCancel(m_form->tbFastKey[1]); // no "/": the fields keep the last values
    // With a 1 A model maximum, the 2 A of the third caption opens as 1.0, while 1.5 V stays under
    // the 10 V top.
    m_form->applyModelLimits(ModelLimits{10, 1});
    openAndCancel(m_form->tbFastKey[2]); // within the model's maxima
    // The second pair repeats the first because "no preset" has no "/". The fields keep the values
    // from the last dialog and the caption itself is left unchanged.
    QCOMPARE(seen, (QList<double>{3.5, 0.25, 3.5, 0.25, 1.5, 1.0}));
    QCOMPARE(m_form->tbFastKey[1]->text(), QStringLiteral("no preset"));
    QCOMPARE(queue(), Lines{});
}

// ---- Model limits ----

void TestFrontPanel::modelLimitsClampKnobs()
{
    // Both knobs start above the limits about to be applied: 18 V against 10 and 1.1 A against
    // 0.5.
    m_form->iKnob_Voltage->setPosition(18);
    m_form->iKnob_Current->setPosition(1.1);
    m_form->applyModelLimits(ModelLimits{10, 0.5});
    QCOMPARE(m_form->iKnob_Voltage->maximum(), 10.0);
    QCOMPARE(m_form->iKnob_Voltage->position(), 10.0);
    QCOMPARE(m_form->iKnob_Current->position(), 0.5);
    QCOMPARE(queue(), Lines{}); // no command for a limit
    // The fast key fields take the same maxima as the knobs.
    QCOMPARE(m_dialog->iAnalogOutput_Ch1FastKeyV->maximum(), 10.0);
    QCOMPARE(m_dialog->iAnalogOutput_Ch1FastKeyA->maximum(), 0.5);

    // The user then turns the knob against the new top.
    QTest::keyClick(m_form->iKnob_Voltage, Qt::Key_PageUp);
    QCOMPARE(queue(), Lines{VoltCommand(10)});
    // Keypad Enter clamps to the same maximum.
    for (const char* key : {"Button14", "Button19", "Button26"})
        QTest::mouseClick(child<QPushButton>(key), Qt::LeftButton);
    QCOMPARE(m_form->iSevenSegmentAnalog_EnterValue->value(), 10.0);
    QCOMPARE(queue(), (Lines{VoltCommand(10), VoltCommand(10)}));
}

// ---- Layout ----

void TestFrontPanel::layoutFits_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("1024 x 600") << QSize(1024, 600);
    QTest::newRow("full HD") << QSize(1920, 1080);
}

void TestFrontPanel::layoutFits()
{
    QFETCH(QSize, size);
    // Events are processed after the resize so the layout settles. The size must then be exactly
    // what was asked, so the window's minimum size allows it.
    m_form->resize(size);
    QCoreApplication::processEvents();
    QCOMPARE(m_form->size(), size);
    // When KELVANE_SCREENSHOTS names a folder, a picture of the window at each size is saved
    // there.
    if (!qEnvironmentVariableIsEmpty("KELVANE_SCREENSHOTS"))
        m_form->grab().save(QDir(qEnvironmentVariable("KELVANE_SCREENSHOTS"))
                                .filePath(QStringLiteral("frontpanel-%1x%2.png").arg(size.width()).arg(size.height())));

    QStringList problems;
    const QRect window = m_form->rect();
    // Maps a widget's rectangle into window coordinates, so nested groups can be compared with the
    // window in one space.
    auto inWindow = [&](const QWidget* w) { return QRect(w->mapTo(m_form.get(), QPoint(0, 0)), w->size()); };
    // Each group must lie inside the window. Each visible direct child must lie inside its group,
    // overlap no other visible child, and show its text whole.
    for (QGroupBox* group : {m_form->TeThemeGroupBox6, m_form->TeThemeGroupBox9, m_form->TeThemeGroupBoxCtrl,
                             m_form->TeThemeGroupBoxFastKey, m_form->TeThemeGroupBox_SetValue}) {
        if (!window.contains(inWindow(group)))
            problems << group->objectName() + QStringLiteral(" leaves the window");
        QList<QWidget*> controls;
        for (QWidget* w : group->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (w->isVisible())
                controls << w;
        for (qsizetype i = 0; i < controls.size(); ++i) {
            QWidget* w = controls[i];
            const QString name = w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
            if (!group->rect().contains(w->geometry()))
                problems << name + QStringLiteral(" leaves ") + group->objectName();
            // Each pair is tried only once, with j after i, so an overlap is reported once.
            for (qsizetype j = i + 1; j < controls.size(); ++j)
                if (w->geometry().intersects(controls[j]->geometry()))
                    problems << name + QStringLiteral(" overlaps ") + controls[j]->objectName();
            // Texts are shown whole: one line within the width, wrapped text within the height.
            const QFontMetrics fm(w->font());
            QString text;
            int room = w->width();
            if (auto* l = qobject_cast<QLabel*>(w)) {
                // A wrapped label needs height, not width: its height for its own width must fit,
                // and then the one-line width check is skipped.
                if (l->wordWrap()) {
                    if (l->heightForWidth(l->width()) > l->height())
                        problems << name + QStringLiteral(" wraps below its height");
                    continue;
                }
                text = l->text();
            } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
                text = b->text();
                // A radio button 100 px wide leaves 80 px for its text, and other buttons lose 6.
                room -= qobject_cast<QRadioButton*>(w) ? 20 : 6; // indicator, frame
            }
            if (!text.isEmpty() && fm.horizontalAdvance(text) > room)
                problems << name + QStringLiteral(" cuts \"%1\"").arg(text);
        }
    }
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QStringLiteral("; "))));

    // The scan's Run/Stop panel lies on the window above the QuickSet page, inside the scan
    // group, although the tab bar does not grow in proportion.
    QVERIFY(inWindow(m_form->TeThemeGroupBox11).contains(inWindow(m_form->Panel_ScanVoltageCommandPanel)));
}

// ---- End to end ----

void TestFrontPanel::endToEndOnPseudoTerminal()
{
    // The simulator writes every line it receives to its log. Its first line on standard output is
    // the path of its pseudo-terminal.
    QTemporaryDir scratch;
    const QString logPath = scratch.filePath(QStringLiteral("sim.log"));
    QProcess sim;
    sim.start(QStringLiteral(KELVANE_PROGRAM_DIR "/kelvane-sim"), {QStringLiteral("--log"), logPath, QStringLiteral("--no-noise")});
    QVERIFY2(sim.waitForStarted(5000), qPrintable(sim.errorString()));
    // On any exit the simulator is asked to stop, and killed if it has not ended within 3 seconds.
    const auto stopSim = qScopeGuard([&] {
        sim.terminate();
        if (!sim.waitForFinished(3000))
            sim.kill();
    });
    QVERIFY(waitFor([&] { return sim.canReadLine(); }, 5000));
    QString port = QString::fromLocal8Bit(sim.readLine()).trimmed();
    QVERIFY(port.startsWith(QLatin1Char('/')));
    // The settings file holds at most 11 bytes of port name.
    QString link;
    if (port.size() > 11) {
        // "/tmp/kv" is 7 characters and the pid modulo 10000 at most 4 digits, so the link's name
        // is at most 11 characters. Any older file of that name is removed first.
        link = QStringLiteral("/tmp/kv%1").arg(::getpid() % 10000);
        QFile::remove(link);
        QVERIFY(QFile::link(port, link));
        port = link;
    }
    // Made after the simulator's guard, so it runs first on exit: the link is removed before the
    // simulator is stopped.
    const auto removeLink = qScopeGuard([&] {
        if (!link.isEmpty())
            QFile::remove(link);
    });

    makeForm(true, port);
    TForm_Main& form = *m_form;
    // The link is up when the start-up queries are answered and the polling runs.
    QVERIFY2(waitFor([&] { return form.iKnob_Voltage->isEnabled() && queue().size() == 3 && queue().first() == Polls[0]
                                  && form.iKnob_Voltage->maximum() == 32; },
                     15000),
        describe(queue()).constData());

    QFile log(logPath);
    // Reads the whole simulator log each time and drops the empty piece after the last newline.
    auto logLines = [&]() -> QList<QByteArray> {
        if (!log.open(QIODevice::ReadOnly))
            return {};
        const QByteArray all = log.readAll();
        log.close();
        QList<QByteArray> lines = all.split('\n');
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    };
    // Compared in upper case, so a poll matches whichever case it was written or logged in.
    auto isPoll = [](const QByteArray& line) {
        const QByteArray u = line.toUpper();
        return u == "MEAS:VOLT?" || u == "MEAS:CURR?" || u == "MEAS:DVM?";
    };
    QByteArrayList written;
    // Records each line as it is written. After a voltage or current line it also records the
    // setup readout at that moment, to show whether the write set the readout.
    connect(&form.link(), &PowerLink::lineWritten, this, [&](const QByteArray& line) {
        written << line;
        if (line.startsWith("VOLT "))
            written << "setup " + QByteArray::number(form.iSevenSegmentAnalog_SteupVoltage->value());
        if (line.startsWith("CURR "))
            written << "setup " + QByteArray::number(form.iSevenSegmentAnalog_SteupCurrent->value());
    });

    // A key step on the voltage knob: the line goes behind the polls already queued.
    // The knob stands where the supply's answer to VOLT? put it.
    const double before = form.iKnob_Voltage->position();
    QCOMPARE(form.iSevenSegmentAnalog_SteupVoltage->value(), before);
    form.iKnob_Voltage->setFocus();
    QTest::keyClick(form.iKnob_Voltage, Qt::Key_Up);
    // One arrow step from Config.dat: 0.5 above the position the supply's VOLT? answer gave.
    const double target = before + ConfigSteps().voltArrow;
    QVERIFY(near(form.iKnob_Voltage->position(), target));
    const QByteArray voltLine = VoltCommand(target);
    // The line sits behind up to three polls already queued, so its index is between 1 and 3.
    const qsizetype ahead = queue().indexOf(voltLine);
    QVERIFY2(ahead >= 1 && ahead <= 3, describe(queue()).constData());
    QCOMPARE(form.iSevenSegmentAnalog_SteupVoltage->value(), target);
    // The 99 is overwritten only if writing the line sets the readout again, so the entry after
    // the line must show the target.
    form.iSevenSegmentAnalog_SteupVoltage->setValue(99); // shows whether writing the line sets it again
    QVERIFY(waitFor([&] { return written.contains(voltLine.toUpper()); }, 5000));
    const qsizetype at = written.indexOf(voltLine.toUpper());
    QCOMPARE(written.value(at + 1), "setup " + QByteArray::number(target));
    QCOMPARE(at, ahead - 1); // every line ahead of it was written first, the one in flight before we looked
    // Everything written before the knob's line is a poll.
    for (qsizetype i = 0; i < at; ++i)
        QVERIFY2(isPoll(written[i].trimmed()), written[i].constData());

    // A fast key: its voltage line, then its current line, again behind the polls.
    QVERIFY(waitFor([&] { return queue().size() == 3 && queue().first() == Polls[0]; }, 5000));
    written.clear();
    form.tbFastKey[2]->setText(QStringLiteral("2.5V/0.3A"));
    QTest::mouseClick(form.tbFastKey[2], Qt::LeftButton);
    QCOMPARE(queue().mid(queue().size() - 2), (Lines{VoltCommand(2.5), CurrCommand(0.3)}));
    QVERIFY(waitFor([&] { return written.contains(CurrCommand(0.3).toUpper()); }, 5000));
    // The written order is the voltage line, its setup value, the current line and its setup
    // value, with nothing in between.
    const qsizetype v = written.indexOf(VoltCommand(2.5).toUpper());
    QVERIFY(v >= 0);
    QCOMPARE(written.value(v + 1), QByteArray("setup 2.5"));
    QCOMPARE(written.value(v + 2), CurrCommand(0.3).toUpper());
    QCOMPARE(written.value(v + 3), QByteArray("setup 0.3"));

    // The instrument took both: its log holds the lines as written, in that order.
    QVERIFY(waitFor([&] {
        const auto lines = logLines();
        return lines.contains("CURR 0.3;:SYST:ERR?");
    }, 5000));
    const QList<QByteArray> lines = logLines();
    const qsizetype knobAt = lines.indexOf(voltLine.toUpper().trimmed());
    const qsizetype keyV = lines.indexOf("VOLT 2.5;:SYST:ERR?");
    const qsizetype keyI = lines.indexOf("CURR 0.3;:SYST:ERR?");
    QVERIFY(knobAt >= 0);
    // The first five logged lines are the start-up queries in order.
    QCOMPARE(lines.mid(0, 5), (QList<QByteArray>{"*IDN?", "OUTP?", "VOLT?", "CURR?", "MEAS:DVM?"}));
    QVERIFY(knobAt < keyV);
    // No poll came between the preset's two lines.
    QCOMPARE(keyI, keyV + 1);
    // Every other logged line after start-up is a poll.
    for (qsizetype i = 5; i < lines.size(); ++i)
        if (i != knobAt && i != keyV && i != keyI)
            QVERIFY2(isPoll(lines[i]), lines[i].constData());
    // The setup readouts show the preset, as written.
    QVERIFY(near(form.iSevenSegmentAnalog_SteupVoltage->value(), 2.5));
    QVERIFY(near(form.iSevenSegmentAnalog_SteupCurrent->value(), 0.3));
    QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.join(QLatin1Char('\n'))));

    form.close();
    // Closing the window closes the serial port.
    QVERIFY(!form.link().isPortOpen());
}

QTEST_MAIN(TestFrontPanel)
#include "tst_frontpanel.moc"

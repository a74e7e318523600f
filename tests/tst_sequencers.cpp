// The voltage scan and the list program in the main window: what they queue and when,
// the step grid's editing, the locking of the other controls while a sequencer runs, the
// settings round trip, and one scan end to end against the simulated supply.
#include "app/ErrorDisplay.h"
#include "app/TForm_Main.h"
#include "app/TrendPlot.h"
#include "core/CommandText.h"
#include "link/ModelTable.h"
#include "core/ReadNumber.h"
#include "panel/Knob.h"
#include "panel/NumericEdit.h"
#include "panel/SevenSegmentReadout.h"
#include "panel/StepGrid.h"
#include "core/StepText.h"
#include "sequencers/StepTimer.h"
#include "support/QuietInstrument.h"
#include "support/SimProcess.h"
#include "support/GridPicture.h"
#include "support/ProgramFolder.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QButtonGroup>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QScopeGuard>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <memory>

namespace {

QByteArray voltLine(const char* number) { return QByteArray("VOLT ") + number + ";:Syst:Err?\n"; }
QByteArray currLine(const char* number) { return QByteArray("Curr ") + number + ";:Syst:Err?\n"; }

QString queueText(const QList<QByteArray>& queue)
{
    QStringList lines;
    for (const QByteArray& line : queue)
        lines << QString::fromLatin1(line.trimmed());
    return lines.join(QStringLiteral(" | "));
}

struct LocaleScope {
    explicit LocaleScope(const QLocale& locale) { QLocale::setDefault(locale); }
    ~LocaleScope() { QLocale::setDefault(QLocale::c()); }
};

enum RunMode { Once = 0, Repeat = 1, Custom = 2 };

} // namespace

class TestSequencers : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void layoutOfScanAndProgram();
    void scanBoxes_data();
    void scanBoxes();

    void scanRun_data();
    void scanRun();
    void scanReadsStepAndStopAtEveryTick();
    void badTimeRefusedBeforeAnything_data();
    void badTimeRefusedBeforeAnything();
    void programStopsOnTimeEditedBadDuringRun();
    void scanRefusesNegativeValues_data();
    void scanRefusesNegativeValues();

    void programRun_data();
    void programRun();
    void programTimeUnits_data();
    void programTimeUnits();
    void runCountChoices_data();
    void runCountChoices();

    void keyFilterInCellEditor_data();
    void keyFilterInCellEditor();
    void pasteIntoCell_data();
    void pasteIntoCell();
    void editCompletionClamps_data();
    void editCompletionClamps();
    void firstTimeCellFilled();
    void stepRows_data();
    void stepRows();
    void goNgEditCompletion_data();
    void goNgEditCompletion();
    void goNgRows_data();
    void goNgRows();
    void goNgColumnWidths();

    void locking_data();
    void locking();

    void settingsRoundTrip_data();
    void settingsRoundTrip();

    void scanAgainstSimulatedSupply();

private:
    void makeWindow();
    void showWindow();
    // An instrument that answers the identification and keeps quiet: sequences may run,
    // and what they queue stays queued (the queue starts empty).
    void answering();
    QList<QByteArray> queue() const { return m_form->state().CommandQueue; }
    void setSteps(const QStringList& times);
    QLineEdit* openEditor(int row, int column, StepGrid* grid = nullptr);
    void typeIntoCell(int row, int column, const QString& typed, Qt::Key leaveBy = Qt::Key_Return, StepGrid* grid = nullptr);
    void verifyIdle();

    std::unique_ptr<ProgramFolder> m_folder;
    std::unique_ptr<TForm_Main> m_form;
    std::unique_ptr<QuietInstrument> m_instrument;
    QStringList m_messages;
};

void TestSequencers::initTestCase()
{
    // The C locale is the baseline that every test starts from, and LocaleScope and cleanup()
    // return to it; the message hook stays installed for the whole run and appends each shown
    // message to m_messages, so a test can count them and check their wording.
    QLocale::setDefault(QLocale::c());
    setMessageHook([this](const QString& text) { m_messages << text; });
}

void TestSequencers::init()
{
    // Cleared before the window is built, so the check at the end of makeWindow sees only messages
    // raised while the window starts up.
    m_messages.clear();
    makeWindow();
}

void TestSequencers::cleanup()
{
    // The window is destroyed first, then the instrument connected to it, then the folder whose
    // files the window reads.
    m_form.reset();
    m_instrument.reset();
    m_folder.reset();
    // Resets the locale for a test that changed it without going through LocaleScope.
    QLocale::setDefault(QLocale::c());
}

// A window whose Config.dat names no port: no port is opened, so everything a
// sequencer queues stays in the command queue.
void TestSequencers::makeWindow()
{
    // Each test gets a fresh temporary program folder; isValid() fails the test early if the
    // folder could not be created.
    m_folder = std::make_unique<ProgramFolder>();
    QVERIFY(m_folder->isValid());
    // An empty port name goes into Config.dat; the check after construction confirms that the
    // window read it back as no port.
    m_folder->writeConfig(QString());
    QVERIFY(QFile::exists(m_folder->file(QStringLiteral("Config.dat"))));
    m_form = std::make_unique<TForm_Main>(m_folder->path());
    QVERIFY(m_form->state().portName().isEmpty());
    // A fresh window must start up without a message; the joined messages become the failure text.
    QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.join(QLatin1Char('\n'))));
}

void TestSequencers::answering()
{
    // connectTo fails the test if the quiet instrument cannot attach to the window.
    m_instrument = std::make_unique<QuietInstrument>();
    QVERIFY(m_instrument->connectTo(*m_form));
    // Identification queues its own lines; clearing the queue and the messages afterwards leaves
    // only what the test itself causes.
    m_form->state().CommandQueue.clear();
    m_messages.clear();
}

void TestSequencers::showWindow()
{
    m_form->show();
    // Geometry, column widths and painted cells are only meaningful once the window is exposed, so
    // tests that read them call this first.
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    m_form->activateWindow();
    QTest::qWait(20); // the first show's own handling
}

// Rows of voltage r, current r / 10 and the given times.
void TestSequencers::setSteps(const QStringList& times)
{
    // Row 0 of the grid is the header, so gridRowCount() - 1 is the number of steps. Rows are only
    // appended, never removed: from a fresh grid of 2 rows, three times trigger Append twice to
    // reach 4.
    StepGrid* grid = m_form->TeThemeStringGridList;
    while (grid->gridRowCount() - 1 < times.size())
        m_form->MenuListItemAppend->trigger();
    for (int r = 1; r <= times.size(); ++r) {
        // setCell takes the column first and then the grid row. For r = 2 the row becomes "2",
        // "0.2" and times[1]; programRun rebuilds its expected "Curr 0.r" lines from this pattern.
        grid->setCell(1, r, QString::number(r));
        grid->setCell(2, r, QStringLiteral("0.%1").arg(r));
        grid->setCell(3, r, times[r - 1]);
    }
}

QLineEdit* TestSequencers::openEditor(int row, int column, StepGrid* grid)
{
    // A null grid means the program's step grid; the GO/NG tests pass their own grid.
    if (!grid)
        grid = m_form->TeThemeStringGridList;
    // Grid rows count the header as row 1, while model rows start at 0, so grid row 1 is model row
    // 0. The current cell is set before edit() so that the grid's own handling of a current-cell
    // change runs first.
    grid->setCurrentCell(row - 1, column);
    const QModelIndex index = grid->model()->index(row - 1, column);
    grid->edit(index);
    // Returns null when no editor opened or when the editor is not a QLineEdit; callers QVERIFY
    // the pointer.
    return qobject_cast<QLineEdit*>(grid->indexWidget(index));
}

// Types into a cell's editor, as the user does, and leaves it with a key.
void TestSequencers::typeIntoCell(int row, int column, const QString& typed, Qt::Key leaveBy, StepGrid* grid)
{
    if (!grid)
        grid = m_form->TeThemeStringGridList;
    QLineEdit* editor = openEditor(row, column, grid);
    QVERIFY(editor);
    // Selecting everything makes the typed text replace the cell's content rather than add to it.
    editor->selectAll();
    QTest::keyClicks(editor, typed);
    // Return commits in place, while Tab also moves on to the next cell; the clamping tests run
    // both ways.
    QTest::keyClick(editor, leaveBy);
    // The edit ends from the event loop.
    QTRY_VERIFY(!grid->indexWidget(grid->model()->index(row - 1, column)));
}

// Nothing runs and every control the sequencers lock is usable again.
void TestSequencers::verifyIdle()
{
    TForm_Main& f = *m_form;
    // The sequence flag and both timers cover the scan and the list program together, so one check
    // serves after either sequencer stops.
    QVERIFY(!f.state().SequenceActive);
    QVERIFY(!f.Timer_VoltScan->isActive());
    QVERIFY(!f.Timer_RunProgram->isActive());
    QVERIFY(f.TeThemeButton_VoltScanRun->isEnabled());
    QVERIFY(!f.TeThemeButton_VoltScanStop->isEnabled());
    QVERIFY(f.TeThemeButton_RunPorgramRun->isEnabled());
    QVERIFY(!f.TeThemeButton_RunProgramStop->isEnabled());
    // These are the panels and groups a running sequencer can disable; the object name in the
    // failure message points to the widget that stayed locked.
    for (QWidget* w : std::initializer_list<QWidget*>{f.Panel_ScanVoltageCommandPanel, f.Panel_RunProgramPanel,
             f.Panel_GoNGRun, f.TeThemeGroupBox_ToolBar, f.TeThemeRadioGroupRun, f.TeThemeGroupBoxFastKey,
             f.iKnob_Voltage, f.iKnob_Current, f.TeThemeGroupBoxCtrl, f.TeThemeGroupBox_SetValue})
        QVERIFY2(w->isEnabled(), qPrintable(w->objectName()));
}

void TestSequencers::layoutOfScanAndProgram()
{
    showWindow();
    TForm_Main& f = *m_form;

    // The scan boxes: one decimal, no unit, the start-up values.
    const QList<QPair<NumericEdit*, double>> boxes{{f.iAnalogOutput_ScanVoltStart, 1}, {f.iAnalogOutput_ScanVoltStop, 6},
        {f.iAnalogOutput_ScanVoltStep, 1}, {f.iAnalogOutput_ScanVoltDelay, 1}};
    // Checks all four scan boxes the same way: the start-up values 1, 6, 1 and 1, shown with one
    // decimal (6 shows as "6.0"), no unit, and no limits before identification.
    for (const auto& [box, value] : boxes) {
        QCOMPARE(box->parentWidget(), f.TeThemeGroupBox11);
        QCOMPARE(box->value(), value);
        QCOMPARE(box->text(), QString::number(value, 'f', 1));
        QVERIFY(!box->showUnit());
        QVERIFY(!box->hasLimits());
    }
    QVERIFY(f.TeThemeButton_VoltScanRun->isEnabled());
    QVERIFY(!f.TeThemeButton_VoltScanStop->isEnabled());
    QVERIFY(!f.Timer_VoltScan->isActive());

    // The step grid: four columns, a fixed step-number column, centred cells.
    f.TeThemePageControl1->setCurrentIndex(1);
    QTest::qWait(20);
    StepGrid* grid = f.TeThemeStringGridList;
    QCOMPARE(grid->model()->columnCount(), 4);
    // Two rows means the header plus the single default step.
    QCOMPARE(grid->gridRowCount(), 2);
    QCOMPARE(grid->horizontalHeader()->height(), 23);
    QCOMPARE(grid->rowHeight(0), 23);
    QCOMPARE(grid->model()->headerData(3, Qt::Horizontal).toString(), f.StaticText25->text()); // the same "Delay" text
    QCOMPARE(grid->columnWidth(0), 30);
    const int w = grid->columnWidth(1);
    QCOMPARE(grid->columnWidth(2), w);
    QCOMPARE(grid->columnWidth(3), w);
    // The three data columns share the viewport width left after the 30-pixel step column, and
    // less than 3 pixels stay unused. For example, room 400 gives w = 133: 399 fits and 402 does
    // not.
    const int room = grid->viewport()->width() - 30;
    QVERIFY2(3 * w <= room && 3 * (w + 1) > room, qPrintable(QStringLiteral("%1 for %2").arg(w).arg(room)));
    const QStringList firstRow{"1", "1", "1", "1"};
    // With the selection cleared, shownCell reads the normal painting of each cell rather than the
    // selected one.
    grid->selectionModel()->clear();
    for (int c = 0; c < 4; ++c) {
        QCOMPARE(grid->cell(c, 1), firstRow[c]);
        const ShownCell shown = shownCell(grid, 0, c);
        QVERIFY(shown.hasText);
        // Centring is checked on the painted text, with up to 2.5 pixels allowed for font metrics.
        QVERIFY2(qAbs(shown.textCentre.x() - QRectF(shown.rect).center().x()) <= 2.5, qPrintable(QString::number(c)));
    }
    // The step-number column cannot be edited, while the data columns can.
    QVERIFY(!(grid->model()->flags(grid->model()->index(0, 0)) & Qt::ItemIsEditable));
    QVERIFY(grid->model()->flags(grid->model()->index(0, 1)) & Qt::ItemIsEditable);
    // The model holds exactly one step, matching the one data row of the grid.
    QCOMPARE(f.state().ProgramSteps.size(), size_t(1));

    QCOMPARE(f.ComboBox_ProgramTimeUnits->count(), 3);
    QCOMPARE(f.ComboBox_ProgramTimeUnits->itemText(0), QStringLiteral("Second"));
    QCOMPARE(f.ComboBox_ProgramTimeUnits->itemText(1), QStringLiteral("Minute"));
    QCOMPARE(f.ComboBox_ProgramTimeUnits->itemText(2), QStringLiteral("Hour"));
    QCOMPARE(f.ComboBox_ProgramTimeUnits->currentIndex(), 0);
    // Once is the start-up choice. Its spin box (2 to 10000, starting at 2) and the run counter
    // label stay hidden until another mode shows them.
    QVERIFY(f.runTimesButtons[Once]->isChecked());
    QCOMPARE(f.TeThemeSpinEdit->minimum(), 2);
    QCOMPARE(f.TeThemeSpinEdit->maximum(), 10000);
    QCOMPARE(f.TeThemeSpinEdit->value(), 2);
    QVERIFY(f.TeThemeSpinEdit->isHidden());
    QVERIFY(f.Label_RunTimes->isHidden());
    // Page 1 is current, so the program panel shows and the scan panel does not.
    QVERIFY(f.Panel_RunProgramPanel->isVisible());
    QVERIFY(!f.Panel_ScanVoltageCommandPanel->isVisible());

    // A few rows for the picture: alternating colours show from row 2 on.
    setSteps({"1", "2", "0.5"});
    grid->selectionModel()->clear();
    // Model row 1 (the second step) is painted grey 206 and model row 2 in the tooltip base
    // colour; stepRows checks the same alternation over a whole table.
    QCOMPARE(shownCell(grid, 1, 1).background, QColor(206, 206, 206));
    QCOMPARE(shownCell(grid, 2, 1).background, QApplication::palette().color(QPalette::ToolTipBase));
    // A screenshot is saved only when the grab-directory environment variable names a folder;
    // otherwise nothing is written.
    if (const QString dir = qEnvironmentVariable("KELVANE_GRAB_DIR"); !dir.isEmpty())
        f.grab().save(dir + QStringLiteral("/program-page.png"));
}

void TestSequencers::scanBoxes_data()
{
    QTest::addColumn<QString>("box");
    // When "identified" is set, a 30 V / 3 A model's limits are applied before typing.
    QTest::addColumn<bool>("identified");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("shown");

    // The number reader knows no sign: digits after other characters are the fraction.
    QTest::newRow("no sign") << "Start" << false << "-3" << 0.3 << "0.3";
    // The box shows one decimal but keeps the full value: 12.34 is held, while the text reads
    // "12.3".
    QTest::newRow("one decimal shown, all kept") << "Delay" << false << "12.34" << 12.34 << "12.3";
    QTest::newRow("any value before identification") << "Stop" << false << "99" << 99.0 << "99.0";
    // After identification the typed 99 is clamped to the 30 V model maximum, and the box shows
    // "30.0".
    QTest::newRow("model maximum after identification") << "Stop" << true << "99" << 30.0 << "30.0";
    QTest::newRow("step within the maximum") << "Step" << true << "0.5" << 0.5 << "0.5";
    // The Delay box gets no limit from the model, so even 999999 is kept.
    QTest::newRow("delay never limited") << "Delay" << true << "999999" << 999999.0 << "999999.0";
}

void TestSequencers::scanBoxes()
{
    QFETCH(QString, box);
    QFETCH(bool, identified);
    QFETCH(QString, typed);
    QFETCH(double, value);
    QFETCH(QString, shown);

    TForm_Main& f = *m_form;
    if (identified) {
        // 40 is set before the limits arrive, so the check below shows that applying the limits
        // clamps a value the box already holds, not only new input.
        f.iAnalogOutput_ScanVoltStop->setValue(40);
        f.applyModelLimits(ModelLimits{30, 3});
        // The values held are brought within the limit at once.
        QCOMPARE(f.iAnalogOutput_ScanVoltStop->value(), 30.0);
        for (NumericEdit* b : {f.iAnalogOutput_ScanVoltStart, f.iAnalogOutput_ScanVoltStop, f.iAnalogOutput_ScanVoltStep})
            QCOMPARE(b->maximum(), 30.0);
        QVERIFY(!f.iAnalogOutput_ScanVoltDelay->hasLimits());
    }
    // The box is found by its object name, e.g. "iAnalogOutput_ScanVolt" + "Stop".
    NumericEdit* edit = f.findChild<NumericEdit*>(QStringLiteral("iAnalogOutput_ScanVolt") + box);
    QVERIFY(edit);
    QLineEdit* line = edit->lineEdit();
    // The whole text is selected so that the typed characters replace the shown value; Return then
    // commits them.
    line->selectAll();
    QTest::keyClicks(line, typed);
    QTest::keyClick(line, Qt::Key_Return);
    QCOMPARE(edit->value(), value);
    QCOMPARE(edit->text(), shown);
}

void TestSequencers::scanRun_data()
{
    QTest::addColumn<double>("start");
    QTest::addColumn<double>("stop");
    QTest::addColumn<double>("step");
    // -1 lets the scan end by itself; 0 or more clicks Stop after that many timer ticks.
    QTest::addColumn<int>("stopAfterTicks"); // -1: the scan ends by itself
    QTest::addColumn<QList<QByteArray>>("expected");

    // Builds the expected queue, one voltLine per number, in the order they should be queued.
    auto volts = [](std::initializer_list<const char*> numbers) {
        QList<QByteArray> lines;
        for (const char* n : numbers)
            lines << voltLine(n);
        return lines;
    };
    // Start is queued at Run, then one value per tick: 2, 3, 4, 5, 6. That makes six lines from
    // five ticks.
    QTest::newRow("defaults 1..6") << 1.0 << 6.0 << 1.0 << -1 << volts({"1", "2", "3", "4", "5", "6"});
    // With Start above Stop, the single tick after Run queues Stop itself (3) and the scan ends.
    QTest::newRow("start above stop") << 5.0 << 3.0 << 1.0 << -1 << volts({"5", "3"});
    // Start equal to Stop still takes one tick, which queues Stop again.
    QTest::newRow("start equals stop") << 3.0 << 3.0 << 1.0 << -1 << volts({"3", "3"});
    // A step of 0 never moves toward Stop: 1 at Run and 1 at each of three ticks, then the Stop
    // button ends it, giving four lines.
    QTest::newRow("step 0 until Stop") << 1.0 << 6.0 << 0.0 << 3 << volts({"1", "1", "1", "1"});
    // Stop clicked before any tick leaves only the Start value queued at Run.
    QTest::newRow("Stop before the first tick") << 1.0 << 6.0 << 1.0 << 0 << volts({"1"});
    // The running sum reaches 0.9999999999999999 (sent as "1") before Stop itself.
    QTest::newRow("0.1 steps to 1") << 0.0 << 1.0 << 0.1 << -1
                                    << volts({"0", "0.1", "0.2", "0.3", "0.4", "0.5", "0.6", "0.7", "0.8", "0.9", "1", "1"});
}

void TestSequencers::scanRun()
{
    // With the quiet instrument attached, the scan runs and everything it sends stays in the queue
    // for comparison.
    answering();
    QFETCH(double, start);
    QFETCH(double, stop);
    QFETCH(double, step);
    QFETCH(int, stopAfterTicks);
    QFETCH(QList<QByteArray>, expected);

    TForm_Main& f = *m_form;
    f.iAnalogOutput_ScanVoltStart->setValue(start);
    f.iAnalogOutput_ScanVoltStop->setValue(stop);
    f.iAnalogOutput_ScanVoltStep->setValue(step);
    // 0.05 is shown as "0.1", so the timer interval becomes 100 ms rather than 50.
    f.iAnalogOutput_ScanVoltDelay->setValue(0.05); // shown as "0.1": the scan takes what the box shows
    QCOMPARE(f.iAnalogOutput_ScanVoltDelay->text(), QStringLiteral("0.1"));

    int ticks = 0;
    QElapsedTimer clock;
    // The form is the connection's context, so this counter is disconnected when the window is
    // destroyed at cleanup.
    connect(f.Timer_VoltScan, &StepTimer::timeout, m_form.get(), [&] { ++ticks; });
    clock.start();
    f.TeThemeButton_VoltScanRun->click();
    // The Start line is queued by the click itself, before any tick.
    QCOMPARE(queue(), expected.mid(0, 1)); // Start is queued at once
    QVERIFY(f.state().SequenceActive);
    QCOMPARE(f.Timer_VoltScan->interval(), 100u);
    QVERIFY(f.Timer_VoltScan->isActive());

    if (stopAfterTicks < 0) {
        // Waits up to 10 s for the scan to finish on its own.
        QTRY_VERIFY_WITH_TIMEOUT(!f.state().SequenceActive, 10000);
        // One tick per Delay, each measured from the one before.
        QVERIFY2(clock.elapsed() >= 100 * ticks - 20, qPrintable(QString::number(clock.elapsed())));
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(ticks, stopAfterTicks, 10000);
        f.TeThemeButton_VoltScanStop->click();
    }
    // 250 ms is two and a half intervals, long enough for a stray extra tick to show up in the
    // queue or in the count.
    QTest::qWait(250); // nothing more after the end
    QVERIFY2(queue() == expected, qPrintable(queueText(queue())));
    // Every line except the Start line comes from one tick, so ticks = lines - 1.
    QCOMPARE(ticks, int(expected.size()) - 1);
    verifyIdle();
    QVERIFY(m_messages.isEmpty());
    if (stopAfterTicks < 0)
        QCOMPARE(f.state().ScanVoltage, stop); // exactly the Stop value
    // After at least one tick, both the setting readout and the entered-value readout show the
    // last scan voltage.
    if (expected.size() > 1) {
        QCOMPARE(f.iSevenSegmentAnalog_SteupVoltage->value(), f.state().ScanVoltage);
        QCOMPARE(f.iSevenSegmentAnalog_EnterValue->value(), f.state().ScanVoltage); // "SET CV" is checked
    }
}

// Step and Stop are read at every tick; Start and Delay only at Run.
void TestSequencers::scanReadsStepAndStopAtEveryTick()
{
    answering();
    TForm_Main& f = *m_form;
    f.iAnalogOutput_ScanVoltStart->setValue(1);
    f.iAnalogOutput_ScanVoltStop->setValue(10);
    f.iAnalogOutput_ScanVoltStep->setValue(1);
    f.iAnalogOutput_ScanVoltDelay->setValue(0.1);
    int ticks = 0;
    // Fires after the first tick, which queued 2. The next tick adds the new Step of 3 (2 + 3 =
    // 5); the tick after that finds 5 + 3 = 8 beyond the new Stop of 6 and queues 6. Start's
    // change is ignored because the scan began at 1.
    connect(f.Timer_VoltScan, &StepTimer::timeout, m_form.get(), [&] {
        if (++ticks == 1) { // after the tick that queued 2
            f.iAnalogOutput_ScanVoltStep->setValue(3);
            f.iAnalogOutput_ScanVoltStop->setValue(6);
            f.iAnalogOutput_ScanVoltStart->setValue(0);
            f.iAnalogOutput_ScanVoltDelay->setValue(30);
        }
    });
    QElapsedTimer clock;
    clock.start();
    f.TeThemeButton_VoltScanRun->click();
    QTRY_VERIFY_WITH_TIMEOUT(!f.state().SequenceActive, 10000);
    // A 30 s Delay taking effect would push the run far beyond 5 s; finishing sooner shows the
    // interval was fixed at Run.
    QVERIFY2(clock.elapsed() < 5000, "the Delay changed during the scan took effect");
    const QList<QByteArray> expected{voltLine("1"), voltLine("2"), voltLine("5"), voltLine("6")};
    QVERIFY2(queue() == expected, qPrintable(queueText(queue())));
    // The interval stays at the 100 ms set at Run, even though the Delay box now reads 30.
    QCOMPARE(f.Timer_VoltScan->interval(), 100u);
}

void TestSequencers::badTimeRefusedBeforeAnything_data()
{
    QTest::addColumn<bool>("scan");
    // The locale is set through LocaleScope for the test, so the decimal separator depends on this
    // column.
    QTest::addColumn<QString>("locale");
    // The unit is the program's time-unit index: 0 seconds, 1 minutes, 2 hours.
    QTest::addColumn<int>("unit");
    QTest::addColumn<QStringList>("times"); // scan: the Delay box's text; program: the time cells
    // The message must quote this text between single quotes.
    QTest::addColumn<QString>("named");

    QTest::newRow("scan, negative Delay") << true << "C" << 0 << QStringList{"-1.0"} << "-1.0";
    // 4294968 s is 4294968000 ms, just above 2^32 = 4294967296 ms.
    QTest::newRow("scan, Delay of 2^32 ms or more") << true << "C" << 0 << QStringList{"4294968.0"} << "4294968.0";
    QTest::newRow("scan, Delay text not a number") << true << "C" << 0 << QStringList{"abc"} << "abc";
    // In the German locale the point is not the decimal separator, so "1.5" is refused.
    QTest::newRow("scan, point in a comma locale") << true << "de_DE" << 0 << QStringList{"1.5"} << "1.5";
    // A step that never ends is refused like any other bad time.
    QTest::newRow("scan, Delay 0") << true << "C" << 0 << QStringList{"0.0"} << "0.0";
    // 0.0004 s is 0.4 ms, which rounds to 0 ms, so it is refused like Delay 0.
    QTest::newRow("scan, Delay rounding to 0 ms") << true << "C" << 0 << QStringList{"0.0004"} << "0.0004";
    // Once committed, letters read as 0 and the box shows "0.0"; the message quotes that shown
    // text, not the letters.
    QTest::newRow("scan, letters committed read as 0") << true << "C" << 0 << QStringList{"abc", "commit"} << "0.0";
    QTest::newRow("program, time 0 in row 2") << false << "C" << 0 << QStringList{"1", "0"} << "0";
    QTest::newRow("program, a separator alone") << false << "C" << 0 << QStringList{"."} << ".";
    // An empty time in row 2 is refused before anything is queued, even though row 1 is fine.
    QTest::newRow("program, empty time in row 2") << false << "C" << 0 << QStringList{"1", ""} << "";
    QTest::newRow("program, comma in a point locale") << false << "C" << 0 << QStringList{"1", "0,5"} << "0,5";
    QTest::newRow("program, too long") << false << "C" << 0 << QStringList{"5000000"} << "5000000";
    // 71583 minutes is 4294980000 ms, beyond 2^32 ms.
    QTest::newRow("program, too long in minutes") << false << "C" << 1 << QStringList{"71583"} << "71583";
    QTest::newRow("program, point in a comma locale") << false << "de_DE" << 0 << QStringList{"1.5"} << "1.5";
}

// A Delay or step time that cannot be a timer interval: one message naming the text,
// nothing queued, nothing changed, every control usable.
void TestSequencers::badTimeRefusedBeforeAnything()
{
    QFETCH(bool, scan);
    QFETCH(QString, locale);
    QFETCH(int, unit);
    QFETCH(QStringList, times);
    QFETCH(QString, named);

    TForm_Main& f = *m_form;
    // Restores the C locale when the test returns, including an early return from a failed check.
    const LocaleScope scope{QLocale(locale)};
    if (scan) {
        // The text as the box would show it; a value that does not fit shows as such too.
        f.iAnalogOutput_ScanVoltDelay->lineEdit()->setText(times.first());
        // times.value(1) returns an empty string when there is no second entry, so only the
        // "commit" row takes this path.
        if (times.value(1) == QLatin1String("commit")) { // typed, then the box left
            // Marking the text as modified makes commit() treat it as user input, reading it and
            // showing the result.
            f.iAnalogOutput_ScanVoltDelay->lineEdit()->setModified(true);
            f.iAnalogOutput_ScanVoltDelay->commit();
        }
        f.TeThemeButton_VoltScanRun->click();
    } else {
        setSteps(times);
        f.ComboBox_ProgramTimeUnits->setCurrentIndex(unit);
        // Custom mode with its counter; the checks on RunNumber below show that a refused run does
        // not start counting.
        f.runTimesButtons[Custom]->click();
        f.TeThemeButton_RunPorgramRun->click();
    }
    // Exactly one message, quoting the refused text, e.g. "'abc'".
    QCOMPARE(m_messages.size(), 1);
    QVERIFY2(m_messages.first().contains(QLatin1Char('\'') + named + QLatin1Char('\'')), qPrintable(m_messages.first()));
    QVERIFY2(queue().isEmpty(), qPrintable(queueText(queue())));
    verifyIdle();
    // Step index, run number and step count all stay at zero, as they were before Run.
    QCOMPARE(f.state().StepIndex, 0);
    QCOMPARE(f.state().RunNumber, 0);
    QCOMPARE(f.state().StepCount, 0);
}

void TestSequencers::scanRefusesNegativeValues_data()
{
    QTest::addColumn<QString>("box");
    QTest::newRow("Start") << "Start";
    QTest::newRow("Stop") << "Stop";
    QTest::newRow("Step") << "Step";
}

// Before identification the boxes hold what a settings file gives them; a negative
// voltage would be refused by the instrument and resent without end.
void TestSequencers::scanRefusesNegativeValues()
{
    QFETCH(QString, box);
    TForm_Main& f = *m_form;
    NumericEdit* edit = f.findChild<NumericEdit*>(QStringLiteral("iAnalogOutput_ScanVolt") + box);
    QVERIFY(edit);
    // Before identification the boxes have no lower limit, so -2 is held and reaches the Run
    // check.
    edit->setValue(-2);
    f.TeThemeButton_VoltScanRun->click();
    QCOMPARE(m_messages.size(), 1);
    // The message quotes the value as the box shows it, with one decimal.
    QVERIFY2(m_messages.first().contains(QLatin1String("'-2.0'")), qPrintable(m_messages.first()));
    QVERIFY(queue().isEmpty());
    verifyIdle();
}

// A time made unusable during a run ends the run with a word instead of a hang.
void TestSequencers::programStopsOnTimeEditedBadDuringRun()
{
    answering();
    TForm_Main& f = *m_form;
    // Two steps of 0.1 s each; the first is queued at Run.
    setSteps({"0.1", "0.1"});
    f.TeThemeButton_RunPorgramRun->click();
    QVERIFY(f.state().SequenceActive);
    // Row 2's time is emptied after Run; when step 1's time runs out, the empty time is found and
    // the run stops instead of queuing step 2.
    f.TeThemeStringGridList->setCell(3, 2, QString()); // emptied
    QTRY_VERIFY_WITH_TIMEOUT(!f.state().SequenceActive, 5000);
    QCOMPARE(m_messages.size(), 1);
    // The empty text is quoted as two single quotes.
    QVERIFY2(m_messages.first().contains(QLatin1String("''")), qPrintable(m_messages.first()));
    // Only step 1's voltage and current lines were queued.
    const QList<QByteArray> expected{voltLine("1"), currLine("0.1")};
    QVERIFY2(queue() == expected, qPrintable(queueText(queue())));
    verifyIdle();
}

void TestSequencers::programRun_data()
{
    QTest::addColumn<QStringList>("times");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("stopAfterTicks"); // -1: the run ends by itself
    // Step numbers in the order they were queued; each becomes a voltage line and a current line.
    QTest::addColumn<QList<int>>("rows");    // the rows queued, in order
    // The counter's text after Run and after each tick, without the prefix; an empty string means
    // the label is hidden.
    QTest::addColumn<QStringList>("labels"); // the counter after Run and after each tick; "" hidden
    // The expected tick times in ms after Run. An empty list skips the timing check.
    QTest::addColumn<QList<int>>("tickMs");  // when the ticks come, from Run

    // One step in Once mode: no counter, and a single tick at 100 ms ends the run.
    QTest::newRow("one step once") << QStringList{"0.1"} << int(Once) << 2 << -1 << QList<int>{1}
                                   << QStringList{"", ""} << QList<int>{100};
    // Each step lasts its own time from the moment it is queued.
    QTest::newRow("three steps 0.1 0.2 0.3 s once") << QStringList{"0.1", "0.2", "0.3"} << int(Once) << 2 << -1
                                                    << QList<int>{1, 2, 3} << QStringList{"", "", "", ""}
                                                    << QList<int>{100, 300, 600};
    // Two runs of two steps. The counter reads :1 through the first run, turns :2 when step 1 is
    // queued again at the second tick, and the fourth tick ends the run.
    QTest::newRow("custom 2") << QStringList{"0.1", "0.1"} << int(Custom) << 2 << -1 << QList<int>{1, 2, 1, 2}
                              << QStringList{":1", ":1", ":2", ":2", ":2"} << QList<int>{100, 200, 300, 400};
    // One step three times: each tick starts the next run until the third tick ends it, so the
    // counter reaches :3 twice.
    QTest::newRow("custom 3, one step") << QStringList{"0.1"} << int(Custom) << 3 << -1 << QList<int>{1, 1, 1}
                                        << QStringList{":1", ":2", ":3", ":3"} << QList<int>{100, 200, 300};
    // Repeat has no end: five ticks add five steps to the one queued at Run, then Stop; the
    // counter reaches :3. The timing is not checked.
    QTest::newRow("repeat until Stop") << QStringList{"0.1", "0.1"} << int(Repeat) << 2 << 5
                                       << QList<int>{1, 2, 1, 2, 1, 2}
                                       << QStringList{":1", ":1", ":2", ":2", ":3", ":3"} << QList<int>{};
    // Stop during the 0.3 s first step leaves only row 1 queued.
    QTest::newRow("Stop in the first step") << QStringList{"0.3", "0.1"} << int(Once) << 2 << 0 << QList<int>{1}
                                            << QStringList{""} << QList<int>{};
}

void TestSequencers::programRun()
{
    answering();
    QFETCH(QStringList, times);
    QFETCH(int, mode);
    QFETCH(int, count);
    QFETCH(int, stopAfterTicks);
    QFETCH(QList<int>, rows);
    QFETCH(QStringList, labels);
    QFETCH(QList<int>, tickMs);

    TForm_Main& f = *m_form;
    StepGrid* grid = f.TeThemeStringGridList;
    setSteps(times);
    // Clicking the radio button chooses the run mode; the spin value set next only matters in
    // Custom mode.
    f.runTimesButtons[mode]->click();
    f.TeThemeSpinEdit->setValue(count);

    // Reads the counter as the user sees it: empty while hidden.
    auto label = [&] { return f.Label_RunTimes->isHidden() ? QString() : f.Label_RunTimes->text(); };
    // The state's prefix text is put before each expected counter value, e.g. prefix + ":2".
    const QString prefix = f.state().RunTimesText;
    auto expectedLabel = [&](const QString& l) { return l.isEmpty() ? l : prefix + l; };

    QElapsedTimer clock;
    QList<qint64> tickAt;
    QStringList seenLabels;
    QList<int> currentRows;
    // Records, at each tick, the time since Run, the counter text and the grid's current row. The
    // connection is made before Run so no tick is missed.
    connect(f.Timer_RunProgram, &StepTimer::timeout, m_form.get(), [&] {
        tickAt << clock.elapsed();
        seenLabels << label();
        currentRows << grid->currentGridRow();
    });
    clock.start();
    f.TeThemeButton_RunPorgramRun->click();
    // The counter right after Run goes first, ahead of the per-tick values.
    seenLabels.prepend(label());
    QVERIFY(f.state().SequenceActive);
    QCOMPARE(f.state().StepCount, int(times.size()));
    QCOMPARE(f.state().RunNumber, 1);
    QCOMPARE(grid->currentGridRow(), 1);
    // Step 1's voltage and current are queued by the click itself.
    QCOMPARE(queue().size(), 2); // the first step at once

    if (stopAfterTicks < 0) {
        QTRY_VERIFY_WITH_TIMEOUT(!f.state().SequenceActive, 10000);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(tickAt.size(), stopAfterTicks, 10000);
        f.TeThemeButton_RunProgramStop->click();
    }
    QTest::qWait(250); // nothing more after the end

    // Rebuilds the expected lines with the same pattern as setSteps: row r sends "VOLT r" and
    // "Curr 0.r".
    QList<QByteArray> expected;
    for (int r : rows) {
        expected << voltLine(QByteArray::number(r).constData());
        expected << currLine(("0." + QByteArray::number(r)).constData());
    }
    QVERIFY2(queue() == expected, qPrintable(queueText(queue())));
    QStringList wanted;
    for (const QString& l : labels)
        wanted << expectedLabel(l);
    QCOMPARE(seenLabels, wanted);
    // The grid's current row marks the step just queued.
    for (qsizetype k = 0; k < currentRows.size() && k + 1 < rows.size(); ++k)
        QCOMPARE(currentRows[k], rows[k + 1]);
    // A tick may be up to 15 ms early or 500 ms late. In the three-step case, tick 2 must come
    // between 285 and 800 ms. A missing tick reads -1 and fails.
    for (qsizetype k = 0; k < tickMs.size(); ++k)
        QVERIFY2(tickAt.value(k, -1) >= tickMs[k] - 15 && tickAt.value(k, -1) <= tickMs[k] + 500,
            qPrintable(QStringLiteral("tick %1 at %2 ms, wanted about %3").arg(k + 1).arg(tickAt.value(k, -1)).arg(tickMs[k])));
    verifyIdle();
    QVERIFY(m_messages.isEmpty());
}

void TestSequencers::programTimeUnits_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<int>("unit");
    QTest::addColumn<QString>("time");
    QTest::addColumn<uint>("interval");

    // 0.5 minute is 30000 ms.
    QTest::newRow("0.5 minute") << "C" << 1 << "0.5" << 30000u;
    QTest::newRow("0,5 minute, comma locale") << "de_DE" << 1 << "0,5" << 30000u;
    // 0.001 hour is 3600 ms, read with a comma in the German locale.
    QTest::newRow("0,001 hour, comma locale") << "de_DE" << 2 << "0,001" << 3600u;
    QTest::newRow("0.001 hour") << "C" << 2 << "0.001" << 3600u;
    QTest::newRow("1.5 second") << "C" << 0 << "1.5" << 1500u;
}

void TestSequencers::programTimeUnits()
{
    answering();
    QFETCH(QString, locale);
    QFETCH(int, unit);
    QFETCH(QString, time);
    QFETCH(uint, interval);

    TForm_Main& f = *m_form;
    const LocaleScope scope{QLocale(locale)};
    setSteps({time});
    f.ComboBox_ProgramTimeUnits->setCurrentIndex(unit);
    f.TeThemeButton_RunPorgramRun->click();
    // A time that is accepted raises no message; the run starts and its interval is checked before
    // Stop.
    QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.join(QLatin1Char('\n'))));
    QVERIFY(f.Timer_RunProgram->isActive());
    QCOMPARE(f.Timer_RunProgram->interval(), interval);
    f.TeThemeButton_RunProgramStop->click();
    verifyIdle();
}

void TestSequencers::runCountChoices_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("spinShown");
    QTest::addColumn<bool>("labelShown");
    QTest::newRow("Once") << int(Once) << false << false;
    QTest::newRow("Repeat") << int(Repeat) << false << true;
    QTest::newRow("Custom") << int(Custom) << true << true;
}

void TestSequencers::runCountChoices()
{
    answering();
    QFETCH(int, mode);
    QFETCH(bool, spinShown);
    QFETCH(bool, labelShown);

    TForm_Main& f = *m_form;
    // Custom first shows both the spin box and the label, so each mode's hiding is seen starting
    // from the same state.
    f.runTimesButtons[Custom]->click(); // from a state where both show
    f.runTimesButtons[mode]->click();
    QCOMPARE(!f.TeThemeSpinEdit->isHidden(), spinShown);
    QCOMPARE(!f.Label_RunTimes->isHidden(), labelShown);
}

void TestSequencers::keyFilterInCellEditor_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("cell");
    QTest::addColumn<double>("time");

    // A second separator is dropped as it is typed: "1.2.3" becomes "1.23".
    QTest::newRow("one separator kept") << "1.2.3" << "1.23" << 1.23;
    // Letters are dropped and the comma is kept; the stored time reads it as 2.5.
    QTest::newRow("comma kept as typed") << "2a,5" << "2,5" << 2.5;
    QTest::newRow("minus discarded") << "-5" << "5" << 5.0;
    // Typing stops at nine characters.
    QTest::newRow("at most 9 characters") << "12345678901" << "123456789" << 123456789.0;
}

void TestSequencers::keyFilterInCellEditor()
{
    QFETCH(QString, typed);
    QFETCH(QString, cell);
    QFETCH(double, time);

    showWindow();
    // The program page is shown so the editor can open on a visible grid.
    m_form->TeThemePageControl1->setCurrentIndex(1);
    QLineEdit* editor = openEditor(1, 3);
    QVERIFY(editor);
    editor->selectAll();
    QTest::keyClicks(editor, typed);
    // The key filter works during typing, so the editor already holds the filtered text before
    // Return.
    QCOMPARE(editor->text(), cell);
    QTest::keyClick(editor, Qt::Key_Return);
    StepGrid* grid = m_form->TeThemeStringGridList;
    QTRY_VERIFY(!grid->indexWidget(grid->model()->index(0, 3)));
    QCOMPARE(m_form->TeThemeStringGridList->cell(3, 1), cell); // kept as typed
    // The stored step time is the number read from the cell's text.
    QCOMPARE(m_form->state().ProgramSteps[0].Time, time);
}

void TestSequencers::pasteIntoCell_data()
{
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("cell");
    QTest::addColumn<double>("time");

    // The sign and the letter are removed after pasting, leaving "15".
    QTest::newRow("letters and a sign dropped") << "-1a5" << "15" << 15.0;
    QTest::newRow("letters only: empty") << "abc" << "" << 0.0;
    // Only the first separator survives: "1,5.5" becomes "1,55", read as 1.55.
    QTest::newRow("second separator dropped") << "1,5.5" << "1,55" << 1.55;
    // The cell is cut to nine characters, "0.1234567", while the stored time is 0.123456.
    QTest::newRow("nine characters") << "0.123456789" << "0.1234567" << 0.123456;
}

// Pasted text bypasses the key filter in the editor; the table's rules still hold what is stored.
void TestSequencers::pasteIntoCell()
{
    QFETCH(QString, pasted);
    QFETCH(QString, cell);
    QFETCH(double, time);

    showWindow();
    m_form->TeThemePageControl1->setCurrentIndex(1);
    // The clipboard is filled before the editor opens; paste() then puts the text in while
    // bypassing the key filter.
    QApplication::clipboard()->setText(pasted);
    QLineEdit* editor = openEditor(1, 3);
    QVERIFY(editor);
    editor->selectAll();
    editor->paste();
    QTest::keyClick(editor, Qt::Key_Return);
    StepGrid* grid = m_form->TeThemeStringGridList;
    QTRY_VERIFY(!grid->indexWidget(grid->model()->index(0, 3)));
    QCOMPARE(grid->cell(3, 1), cell);
    QCOMPARE(m_form->state().ProgramSteps[0].Time, time);
}

void TestSequencers::editCompletionClamps_data()
{
    QTest::addColumn<bool>("identified"); // a 30 V, 3 A model; else the knobs' start-up range
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("cell");
    QTest::addColumn<bool>("byTab"); // Tab moves on to the next cell before the edit ends

    // 99 V is clamped to the identified 30 V maximum.
    QTest::newRow("99 V on a 30 V model") << true << 1 << "99" << "30" << false;
    // Leaving by Tab clamps the same way, although the grid has already moved to the next cell.
    QTest::newRow("99 V, left by Tab") << true << 1 << "99" << "30" << true;
    QTest::newRow("12.5 V kept") << true << 1 << "12.5" << "12.5" << false;
    // Without identification, the clamp is the knob's start-up maximum of 20 V.
    QTest::newRow("99 V before identification") << false << 1 << "99" << "20" << false;
    QTest::newRow("5 A on a 3 A model") << true << 2 << "5" << "3" << false;
    QTest::newRow("5 A, left by Tab") << true << 2 << "5" << "3" << true;
    // A value within the limit keeps its typed form, comma included.
    QTest::newRow("2,5 A kept as typed") << true << 2 << "2,5" << "2,5" << false;
    // Columns clamp only at the top; 0 stays 0.
    QTest::newRow("no lower limit") << true << 1 << "0" << "0" << false;
}

void TestSequencers::editCompletionClamps()
{
    QFETCH(bool, identified);
    QFETCH(int, column);
    QFETCH(QString, typed);
    QFETCH(QString, cell);
    QFETCH(bool, byTab);

    showWindow();
    m_form->TeThemePageControl1->setCurrentIndex(1);
    if (identified)
        m_form->applyModelLimits(ModelLimits{30, 3});
    // A second step is appended so the edit goes into row 2 while row 1 serves as the untouched
    // reference.
    m_form->MenuListItemAppend->trigger();
    typeIntoCell(2, column, typed, byTab ? Qt::Key_Tab : Qt::Key_Return);
    QCOMPARE(m_form->TeThemeStringGridList->cell(column, 2), cell);
    const ProgramStep& step = m_form->state().ProgramSteps.at(1);
    // The step's fixed-size text field holds what the cell shows, clamped value included.
    QCOMPARE(stepFieldText(column == 1 ? step.VoltageText : step.CurrentText), cell);
    // The other cells and step are untouched.
    QCOMPARE(m_form->TeThemeStringGridList->cell(column + 1, 2), QStringLiteral("1"));
    QCOMPARE(m_form->state().ProgramSteps.at(1).Time, 1.0);
    QCOMPARE(stepFieldText(m_form->state().ProgramSteps.at(0).VoltageText), QStringLiteral("1"));
}

// Row 1's time cell, when empty, becomes "1" once the time column is current.
void TestSequencers::firstTimeCellFilled()
{
    StepGrid* grid = m_form->TeThemeStringGridList;
    m_form->MenuListItemAppend->trigger();
    // Row 1's time cell is emptied directly, without going through an editor.
    grid->setCell(3, 1, QString());
    // Making a non-time column current leaves the empty cell as it is.
    grid->setCurrentCell(1, 1);
    QCOMPARE(grid->cell(3, 1), QString());
    // As soon as the time column is current (here on row 2), row 1's empty time becomes "1".
    grid->setCurrentCell(1, 3);
    QCOMPARE(grid->cell(3, 1), QStringLiteral("1"));
}

void TestSequencers::stepRows_data()
{
    QTest::addColumn<QStringList>("volts"); // the table before, one voltage per step
    QTest::addColumn<int>("currentRow");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QStringList>("after"); // "1" is the new default step

    // The new default step takes the current row and pushes the rest down.
    QTest::newRow("insert at row 2 of 3") << QStringList{"5", "6", "7"} << 2 << "insert" << QStringList{"5", "1", "6", "7"};
    QTest::newRow("insert at row 1") << QStringList{"5", "6"} << 1 << "insert" << QStringList{"1", "5", "6"};
    QTest::newRow("append") << QStringList{"5", "6"} << 1 << "append" << QStringList{"5", "6", "1"};
    QTest::newRow("delete row 2 of 3") << QStringList{"5", "6", "7"} << 2 << "delete" << QStringList{"5", "7"};
    QTest::newRow("delete the last row") << QStringList{"5", "6", "7"} << 3 << "delete" << QStringList{"5", "6"};
    // Delete does nothing when only one step is left, so the table never becomes empty.
    QTest::newRow("the only step stays") << QStringList{"5"} << 1 << "delete" << QStringList{"5"};
}

// Appending, inserting and deleting keep ProgramSteps in step with the grid.
void TestSequencers::stepRows()
{
    QFETCH(QStringList, volts);
    QFETCH(int, currentRow);
    QFETCH(QString, action);
    QFETCH(QStringList, after);

    showWindow();
    TForm_Main& f = *m_form;
    f.TeThemePageControl1->setCurrentIndex(1);
    StepGrid* grid = f.TeThemeStringGridList;
    // The steps are typed through editors, so the grid's edit completion fills ProgramSteps the
    // same way a user would.
    for (int r = 1; r <= volts.size(); ++r) {
        if (r > 1)
            f.MenuListItemAppend->trigger();
        typeIntoCell(r, 1, volts[r - 1]);
        typeIntoCell(r, 2, QStringLiteral("0.") + volts[r - 1]);
    }
    // The menu actions work on the current grid row.
    grid->setCurrentGridRow(currentRow);
    QAction* item = action == QLatin1String("insert") ? f.MenuListItemInsert
        : action == QLatin1String("append")           ? f.MenuListItemAppend
                                                      : f.MenuListItemDelete;
    item->trigger();
    if (action == QLatin1String("insert")) // the new step is where the user is, so DeleteLine takes it
        QCOMPARE(grid->currentGridRow(), currentRow);
    grid->selectionModel()->clear();

    const auto& steps = f.state().ProgramSteps;
    // The header row makes the grid one row longer than the step list.
    QCOMPARE(grid->gridRowCount(), int(after.size()) + 1);
    QCOMPARE(int(steps.size()), int(after.size()));
    for (int r = 1; r <= after.size(); ++r) {
        // Step numbers are renumbered from 1 after every change.
        QCOMPARE(grid->cell(0, r), QString::number(r));
        QCOMPARE(grid->cell(1, r), after[r - 1]);
        QCOMPARE(stepFieldText(steps[r - 1].VoltageText), after[r - 1]);
        QCOMPARE(stepFieldText(steps[r - 1].CurrentText), grid->cell(2, r));
        // The time cell and the stored time are compared through the same number reader.
        QCOMPARE(ReadNumber(grid->cell(3, r)), steps[r - 1].Time);
        // Odd rows use the tooltip base colour and even rows grey 206, so the colours follow the
        // renumbered rows.
        const QColor colour = r % 2 ? QApplication::palette().color(QPalette::ToolTipBase) : QColor(206, 206, 206);
        QCOMPARE(shownCell(grid, r - 1, 1).background, colour);
    }
}

void TestSequencers::goNgEditCompletion_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("cell");
    QTest::addColumn<QStringList>("record"); // setting, max, min, time of the edited step
    QTest::addColumn<bool>("byTab");

    // A 30 V, 3 A model: a limit clamped to the voltage maximum would show 5, not 3.
    QTest::newRow("setting 99 V") << 1 << "99" << "30" << QStringList{"30", "1", "0", "1"} << false;
    QTest::newRow("setting left by Tab") << 1 << "99" << "30" << QStringList{"30", "1", "0", "1"} << true;
    // The Max column clamps to the 3 A current maximum.
    QTest::newRow("Max 5 A") << 3 << "5" << "3" << QStringList{"1", "3", "0", "1"} << false;
    QTest::newRow("Max 2.5 A kept") << 3 << "2.5" << "2.5" << QStringList{"1", "2.5", "0", "1"} << false;
    // The Min column clamps like Max, here on leaving by Tab.
    QTest::newRow("Min 5 A, left by Tab") << 4 << "5" << "3" << QStringList{"1", "1", "3", "1"} << true;
    // The time column stores the number 2.5 while the cell keeps "2,5".
    QTest::newRow("time") << 5 << "2,5" << "2,5" << QStringList{"1", "1", "0", "2.5"} << false;
    // Columns 2 and 6 show what is typed but change no field of the step.
    QTest::newRow("measured: shown, not stored") << 2 << "7" << "7" << QStringList{"1", "1", "0", "1"} << false;
    QTest::newRow("verdict: shown, not stored") << 6 << "8" << "8" << QStringList{"1", "1", "0", "1"} << false;
}

// The GO/NG grid's edit completion: which field each column writes and which maximum it clamps to.
void TestSequencers::goNgEditCompletion()
{
    QFETCH(int, column);
    QFETCH(QString, typed);
    QFETCH(QString, cell);
    QFETCH(QStringList, record);
    QFETCH(bool, byTab);

    showWindow();
    TForm_Main& f = *m_form;
    f.TeThemePageControl1->setCurrentIndex(2);
    // Limits of a 30 V / 3 A model, so the voltage and current clamps give different numbers.
    f.applyModelLimits(ModelLimits{30, 3});
    // A second step is added so the edit goes into row 2.
    f.MenuItemGoNgAppend->trigger();
    StepGrid* grid = f.TeThemeStringGridGoNg;
    typeIntoCell(2, column, typed, byTab ? Qt::Key_Tab : Qt::Key_Return, grid);
    QCOMPARE(grid->cell(column, 2), cell);
    const GoNgStep& step = f.state().GoNgSteps.at(1);
    // Time is compared through QString::number, so 2.5 reads "2.5".
    QCOMPARE((QStringList{stepFieldText(step.SettingText), stepFieldText(step.MaxText), stepFieldText(step.MinText),
                 QString::number(step.Time)}),
        record);
    const GoNgStep& first = f.state().GoNgSteps.at(0); // the other step untouched
    QCOMPARE((QStringList{stepFieldText(first.SettingText), stepFieldText(first.MaxText), stepFieldText(first.MinText)}),
        (QStringList{"1", "1", "0"}));
    // Stored and saved alike: what the file keeps is what the grid showed.
    f.SaveSettingsFile(m_folder->file(QStringLiteral("gong.Par")));
    m_form = std::make_unique<TForm_Main>(m_folder->path());
    m_form->LoadSettingsFile(m_folder->file(QStringLiteral("gong.Par")));
    // Columns 2 and 6 are not stored, so they come back empty. The time column comes back as the
    // stored number, e.g. "2.5" for typed "2,5".
    const bool stored = column != 2 && column != 6;
    const QString reloaded = column == 5 ? record[3] : stored ? cell : QString(); // the time as the number stored
    QCOMPARE(m_form->TeThemeStringGridGoNg->cell(column, 2), reloaded);
}

void TestSequencers::goNgRows_data()
{
    QTest::addColumn<int>("currentRow");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QStringList>("after"); // the settings; "1" is the new default step
    // The current row the grid should have after the action.
    QTest::addColumn<int>("currentAfter");

    QTest::newRow("insert at row 2 of 3") << 2 << "insert" << QStringList{"5", "1", "6", "7"} << 2;
    QTest::newRow("insert at row 1") << 1 << "insert" << QStringList{"1", "5", "6", "7"} << 1;
    // Append adds at the end and leaves the current row where it was.
    QTest::newRow("append") << 2 << "append" << QStringList{"5", "6", "7", "1"} << 2;
    QTest::newRow("delete row 2") << 2 << "delete" << QStringList{"5", "7"} << 2;
}

// The GO/NG grid's menu: defaults of a new row, where its record lands, the current row after.
void TestSequencers::goNgRows()
{
    QFETCH(int, currentRow);
    QFETCH(QString, action);
    QFETCH(QStringList, after);
    QFETCH(int, currentAfter);

    showWindow();
    TForm_Main& f = *m_form;
    f.TeThemePageControl1->setCurrentIndex(2);
    StepGrid* grid = f.TeThemeStringGridGoNg;
    const QStringList settings{"5", "6", "7"};
    // Three rows with settings 5, 6 and 7 and Min values 0.5, 0.6 and 0.7, typed in columns 1 and
    // 4.
    for (int r = 1; r <= 3; ++r) {
        if (r > 1)
            f.MenuItemGoNgAppend->trigger();
        typeIntoCell(r, 1, settings[r - 1], Qt::Key_Return, grid);
        typeIntoCell(r, 4, QStringLiteral("0.") + settings[r - 1], Qt::Key_Return, grid);
    }
    grid->setCurrentGridRow(currentRow);
    (action == QLatin1String("insert") ? f.MenuItemGoNgInsert
            : action == QLatin1String("append") ? f.MenuItemGoNgAppend
                                                : f.MenuItemGoNgDelete)
        ->trigger();
    QCOMPARE(grid->currentGridRow(), currentAfter);

    const auto& steps = f.state().GoNgSteps;
    QCOMPARE(int(steps.size()), int(after.size()));
    QCOMPARE(grid->gridRowCount(), int(after.size()) + 1);
    for (int r = 1; r <= after.size(); ++r) {
        QStringList shown;
        for (int c = 0; c < 7; ++c)
            shown << grid->cell(c, r);
        const QString s = after[r - 1];
        // A default row is setting 1, Max 1, Min 0 and time 1, with empty measured and verdict
        // cells. Typed rows keep their setting and their "0.s" Min.
        const QStringList wanted = s == QLatin1String("1")
            ? QStringList{QString::number(r), "1", "", "1", "0", "1", ""}
            : QStringList{QString::number(r), s, "", "1", "0." + s, "1", ""};
        QCOMPARE(shown, wanted);
        QCOMPARE(stepFieldText(steps[r - 1].SettingText), shown[1]);
        QCOMPARE(stepFieldText(steps[r - 1].MinText), shown[4]);
    }
}

// The GO/NG data columns take the grid's default width, 64 pixels at the design size,
// scaled with the window; the step numbers keep 30.
void TestSequencers::goNgColumnWidths()
{
    showWindow();
    TForm_Main& f = *m_form;
    f.TeThemePageControl1->setCurrentIndex(2);
    StepGrid* grid = f.TeThemeStringGridGoNg;
    // The window starts at its design size, where the data columns are expected to be 64 pixels
    // wide.
    QCOMPARE(f.size(), QSize(TForm_Main::DesignWidth, TForm_Main::DesignHeight));
    QCOMPARE(grid->columnWidth(0), 30);
    for (int c = 1; c < 7; ++c)
        QCOMPARE(grid->columnWidth(c), 64);
    if (const QString dir = qEnvironmentVariable("KELVANE_GRAB_DIR"); !dir.isEmpty())
        f.grab().save(dir + QStringLiteral("/gong-page.png"));
    // Doubling the window doubles the data columns to 128 pixels; QTRY waits for the resize to be
    // handled through events.
    f.resize(TForm_Main::DesignWidth * 2, TForm_Main::DesignHeight * 2);
    QTRY_COMPARE(grid->columnWidth(6), 128);
    QCOMPARE(grid->columnWidth(1), 128);
    QCOMPARE(grid->columnWidth(0), 30);
}

void TestSequencers::locking_data()
{
    QTest::addColumn<bool>("scan");
    QTest::newRow("scan") << true;
    QTest::newRow("list program") << false;
}

// While one sequencer runs, the others' buttons, the tool bar and the control groups are
// locked; the page control is not, and Stop gives everything back.
void TestSequencers::locking()
{
    answering();
    QFETCH(bool, scan);
    TForm_Main& f = *m_form;
    // The same check beforehand confirms that everything starts out usable, so any locking seen
    // afterwards comes from Run.
    verifyIdle();
    if (scan) {
        // A 100 s Delay keeps the scan running through all the checks that follow.
        f.iAnalogOutput_ScanVoltDelay->setValue(100);
        f.TeThemeButton_VoltScanRun->click();
    } else {
        // A 100 s step keeps the program running through all the checks that follow.
        setSteps({"100"});
        f.TeThemeButton_RunPorgramRun->click();
    }
    QVERIFY(f.state().SequenceActive);
    QVERIFY(!f.TeThemeGroupBox_ToolBar->isEnabled());
    for (QWidget* w : std::initializer_list<QWidget*>{f.tbConfig, f.tbSave, f.tbOpen, f.tbHelp, f.TeThemeGroupBoxFastKey,
             f.iKnob_Voltage, f.iKnob_Current, f.TeThemeGroupBoxCtrl, f.TeThemeGroupBox_SetValue, f.TeThemeButton_GoNGRun})
        QVERIFY2(!w->isEnabled(), qPrintable(w->objectName()));
    // Page switching, the step grid, the time units and the scan boxes stay usable during a run.
    QVERIFY(f.TeThemePageControl1->isEnabled());
    QVERIFY(f.TeThemeStringGridList->isEnabled());
    QVERIFY(f.ComboBox_ProgramTimeUnits->isEnabled());
    QVERIFY(f.iAnalogOutput_ScanVoltStep->isEnabled());
    if (scan) {
        QVERIFY(!f.TeThemeButton_RunPorgramRun->isEnabled());
        QVERIFY(!f.TeThemeButton_VoltScanRun->isEnabled());
        QVERIFY(f.TeThemeButton_VoltScanStop->isEnabled());
        // During a scan the run-mode choices stay usable; during a program run they are locked,
        // while its count stays editable.
        QVERIFY(f.TeThemeRadioGroupRun->isEnabled());
        // Another page hides the scan's buttons; the scan goes on and Stop is there on return.
        f.TeThemePageControl1->setCurrentIndex(1);
        QVERIFY(f.Panel_ScanVoltageCommandPanel->isHidden());
        QVERIFY(f.state().SequenceActive);
        f.TeThemePageControl1->setCurrentIndex(0);
        QVERIFY(!f.Panel_ScanVoltageCommandPanel->isHidden());
        QVERIFY(f.TeThemeButton_VoltScanStop->isEnabled());
        f.TeThemeButton_VoltScanStop->click();
    } else {
        QVERIFY(!f.TeThemeButton_VoltScanRun->isEnabled());
        QVERIFY(!f.TeThemeButton_RunPorgramRun->isEnabled());
        QVERIFY(f.TeThemeButton_RunProgramStop->isEnabled());
        QVERIFY(!f.TeThemeRadioGroupRun->isEnabled());
        QVERIFY(f.TeThemeSpinEdit->isEnabled());
        f.TeThemeButton_RunProgramStop->click();
    }
    // Stop must leave the same idle state that the test began with.
    verifyIdle();
}

void TestSequencers::settingsRoundTrip_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::newRow("settings file") << "Config.dat";
    QTest::newRow("parameter file") << "steps.Par";
}

// The scan values and the step table come back from the file as they were.
void TestSequencers::settingsRoundTrip()
{
    QFETCH(QString, fileName);
    showWindow();
    TForm_Main& f = *m_form;
    f.TeThemePageControl1->setCurrentIndex(1);
    f.iAnalogOutput_ScanVoltStart->setValue(2.5);
    f.iAnalogOutput_ScanVoltStop->setValue(7.25);
    f.iAnalogOutput_ScanVoltStep->setValue(0.1);
    f.iAnalogOutput_ScanVoltDelay->setValue(0.3);
    // The values must come back unchanged after saving. "0,5" is a comma time, and the 123456789 V
    // and 2.5 A cells are clamped as they are typed.
    const QList<QStringList> rows{{"12.5", "0.75", "0,5"}, {"3", "1", "2"}, {"123456789", "2.5", "1.25"}};
    for (int r = 1; r <= rows.size(); ++r) {
        if (r > 1)
            f.MenuListItemAppend->trigger();
        for (int c = 1; c <= 3; ++c)
            typeIntoCell(r, c, rows[r - 1][c - 1]);
    }
    const std::vector<ProgramStep> saved = f.state().ProgramSteps;
    QCOMPARE(stepFieldText(saved[2].VoltageText), QStringLiteral("20")); // above the knob's 20 V
    // The comma time "0,5" is held as 0.5.
    QCOMPARE(saved[0].Time, 0.5);

    const QString path = m_folder->file(fileName);
    if (fileName == QLatin1String("Config.dat")) {
        f.close(); // saves Config.dat
        m_form = std::make_unique<TForm_Main>(m_folder->path());
    } else {
        f.SaveSettingsFile(path);
        // Saved through the dialog-free path, three steps give a file of 1040 + 96 + 40 = 1176
        // bytes.
        QCOMPARE(QFile(path).size(), 1040 + 32 * 3 + 40);
        m_form = std::make_unique<TForm_Main>(m_folder->path());
        QCOMPARE(m_form->iAnalogOutput_ScanVoltStart->value(), 1.0); // Config.dat still has the defaults
        m_form->LoadSettingsFile(path);
    }
    // The cells said so as they clamped; loading says nothing.
    QCOMPARE(m_messages, (QStringList{QStringLiteral("123456789 V is above the instrument's maximum of 20 V; the cell now holds 20 V."),
                             QStringLiteral("2.5 A is above the instrument's maximum of 1.2 A; the cell now holds 1.2 A.")}));
    TForm_Main& g = *m_form;
    QCOMPARE(g.iAnalogOutput_ScanVoltStart->value(), 2.5);
    QCOMPARE(g.iAnalogOutput_ScanVoltStop->value(), 7.25);
    // Compared with == rather than QCOMPARE's fuzzy comparison, so 0.1 and 0.3 must come back
    // exactly.
    QVERIFY(g.iAnalogOutput_ScanVoltStep->value() == 0.1);
    QVERIFY(g.iAnalogOutput_ScanVoltDelay->value() == 0.3);
    const auto& loaded = g.state().ProgramSteps;
    QCOMPARE(loaded.size(), saved.size());
    StepGrid* grid = g.TeThemeStringGridList;
    QCOMPARE(grid->gridRowCount(), 4);
    for (size_t i = 0; i < saved.size(); ++i) {
        const int r = int(i) + 1;
        // The whole fixed-size text fields are compared, including the bytes after the text.
        QCOMPARE(std::memcmp(loaded[i].VoltageText, saved[i].VoltageText, sizeof saved[i].VoltageText), 0);
        QCOMPARE(std::memcmp(loaded[i].CurrentText, saved[i].CurrentText, sizeof saved[i].CurrentText), 0);
        QCOMPARE(loaded[i].Time, saved[i].Time);
        QCOMPARE(grid->cell(0, r), QString::number(r));
        QCOMPARE(grid->cell(1, r), stepFieldText(saved[i].VoltageText));
        QCOMPARE(grid->cell(2, r), stepFieldText(saved[i].CurrentText));
        QCOMPARE(ReadNumber(grid->cell(3, r)), saved[i].Time);
    }
    // The reloaded grid shows row 1's time as the stored number, "0.5", not the typed "0,5".
    QCOMPARE(grid->cell(3, 1), QStringLiteral("0.5"));
}

// The real serial path: the scan's voltage lines reach the supply in order, between the
// polls, and the trend plot's voltage channel climbs the staircase.
void TestSequencers::scanAgainstSimulatedSupply()
{
    QTemporaryDir logDir;
    const QString logPath = logDir.filePath(QStringLiteral("sim.log"));
    // The simulator writes every line it receives to the log, which is read at the end of the
    // test.
    SimProcess sim(logPath);
    const QString device = sim.device();
    QVERIFY2(device.startsWith(QLatin1Char('/')), qPrintable(device));
    // Paths outside /dev/ longer than 11 characters do not fit a port name, so the test is skipped
    // instead of failing.
    if (device.size() > 11 && !device.startsWith(QLatin1String("/dev/")))
        QSKIP("the terminal's path is longer than a port name can be");

    // The old window is destroyed before Config.dat is rewritten, and the new window reads the
    // simulator's device from it.
    m_form.reset();
    m_folder->writeConfig(device);
    m_form = std::make_unique<TForm_Main>(m_folder->path());
    TForm_Main& f = *m_form;
    QVERIFY(!f.state().portName().isEmpty());
    showWindow();
    // The link is up and the instrument identified: its reply enabled the control groups.
    QTRY_VERIFY_WITH_TIMEOUT(!f.state().LinkSuspended && f.iKnob_Voltage->isEnabled(), 15000);
    // Identification has gone out once its query is no longer in the queue.
    QTRY_VERIFY_WITH_TIMEOUT(!f.state().CommandQueue.contains(QByteArrayLiteral("*IDN?\n")), 10000);

    // 1 V with the output on, sent directly over the link, so the plot starts the scan at the
    // Start level.
    f.link().append(VoltCommand(1));
    f.link().append(OutputCommand(true));
    QTRY_VERIFY_WITH_TIMEOUT(qAbs(f.iSevenSegmentAnalog_PresentVoltage->value() - 1) < 0.01, 10000);

    f.iAnalogOutput_ScanVoltStart->setValue(1);
    f.iAnalogOutput_ScanVoltStop->setValue(3);
    f.iAnalogOutput_ScanVoltStep->setValue(1);
    f.iAnalogOutput_ScanVoltDelay->setValue(0.8); // room for several readings per point on a busy machine
    // Only points added from here on belong to the scan.
    const qsizetype firstPoint = f.iPlotVoltage_Current->channel(0)->pointCount();
    f.TeThemeButton_VoltScanRun->click();
    // The knob is locked while the scan runs and is usable again once it ends.
    QVERIFY(!f.iKnob_Voltage->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(!f.state().SequenceActive, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(qAbs(f.iSevenSegmentAnalog_PresentVoltage->value() - 3) < 0.01, 10000);
    QTest::qWait(200); // a few more readings at 3 V
    QVERIFY(f.iKnob_Voltage->isEnabled());
    QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.join(QLatin1Char('\n'))));

    // On the wire: 1, 2, 3 V in that order, each after polls.
    QFile log(logPath);
    QVERIFY(log.open(QIODevice::ReadOnly));
    QList<QByteArray> volts;
    QList<int> pollsBefore;
    int polls = 0;
    // Counts the measurement polls between voltage lines: pollsBefore[k] is the number of polls
    // since the voltage line before line k.
    for (const QByteArray& line : log.readAll().split('\n')) {
        if (line.startsWith("MEAS:"))
            ++polls;
        else if (line.startsWith("VOLT ")) {
            volts << line;
            pollsBefore << polls;
            polls = 0;
        }
    }
    const QList<QByteArray> wanted{"VOLT 1;:SYST:ERR?", "VOLT 2;:SYST:ERR?", "VOLT 3;:SYST:ERR?"};
    // At least four voltage lines: the 1 V set before the scan plus the scan's three.
    QVERIFY2(volts.size() >= 4, qPrintable(QString::fromLatin1(volts.join(" | "))));
    QCOMPARE(volts.mid(volts.size() - 3), wanted);
    for (qsizetype k = volts.size() - 3; k < volts.size(); ++k)
        QVERIFY2(pollsBefore[k] >= 1, "a voltage line went out without polls before it");
    // Polls go on after the last voltage line as well.
    QVERIFY(polls >= 1);

    // On the plot: the voltage channel rises step by step to 3 V and never falls.
    QList<double> ys;
    const ChannelGraph* voltage = f.iPlotVoltage_Current->channel(0);
    for (qsizetype i = firstPoint; i < voltage->pointCount(); ++i)
        ys << voltage->pointValue(i);
    QVERIFY(ys.size() >= 6);
    int atOne = 0, atTwo = 0, atThree = 0;
    for (qsizetype i = 0; i < ys.size(); ++i) {
        if (i > 0)
            QVERIFY2(ys[i] >= ys[i - 1] - 1e-9, qPrintable(QStringLiteral("fell at point %1").arg(i)));
        atOne += qAbs(ys[i] - 1) < 0.01;
        atTwo += qAbs(ys[i] - 2) < 0.01;
        atThree += qAbs(ys[i] - 3) < 0.01;
    }
    // Each level of the staircase must have at least two readings.
    QVERIFY(atOne >= 2);
    QVERIFY(atTwo >= 2);
    QVERIFY(atThree >= 2);
    // The scan's first new point is at 1 V, the level set before Run.
    QVERIFY(qAbs(ys.first() - 1) < 0.01);
}

QTEST_MAIN(TestSequencers)
#include "tst_sequencers.moc"

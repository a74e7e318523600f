// The sequencers' pure parts: the scan step, the step-time conversion, the step timer,
// the step tables' cell rules and rows, and the step grid's editing and looks.
#include "core/ScanStep.h"
#include "core/StepInterval.h"
#include "core/StepText.h"
#include "panel/StepGrid.h"
#include "sequencers/StepTableModel.h"
#include "sequencers/StepTimer.h"
#include "support/GridPicture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QLocale>
#include <QSignalSpy>
#include <QTest>

#include <cstring>
#include <memory>

namespace {

// Compares the raw bytes of the two doubles instead of their values, so 0.30000000000000004 and
// 0.3 count as different. QCOMPARE on doubles is fuzzy and would let a drifted running sum pass.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Prints each value with 17 significant digits, which is enough to tell any two distinct doubles
// apart, so a failure message shows exactly what was queued.
QString listText(const QList<double>& values)
{
    QStringList parts;
    for (double v : values)
        parts << QString::number(v, 'g', 17);
    return parts.join(QLatin1Char(' '));
}

// Restores the default locale when a test case ends, passed or not.
struct LocaleScope {
    // The new default takes effect for QLocale objects built after this point, so the scope must
    // be created before the code under test parses any text.
    explicit LocaleScope(const QLocale& locale) { QLocale::setDefault(locale); }
    // Resets to the C locale, the same one initTestCase sets, rather than to whatever was set
    // before. An early return from a failed check therefore still leaves point-separated parsing
    // for the next row.
    ~LocaleScope() { QLocale::setDefault(QLocale::c()); }
};

} // namespace

// Each private slot is run by QTest as a test function, in the order declared. A slot ending in
// _data fills the row table that the slot of the same name then fetches from.
class TestSeqSteps : public QObject {
    Q_OBJECT

private slots:
    // Runs once before every other slot. It pins the default locale so that rows naming "C", and
    // tests without a LocaleScope, read '.' as the separator whatever the machine's own locale is.
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    void advanceScan_data();
    void advanceScan();

    void stepInterval_data();
    void stepInterval();
    void stepIntervalRoundsHalvesToEven_data();
    void stepIntervalRoundsHalvesToEven();

    void stepTimerRepeatsAtItsInterval();
    void stepTimerRestartCountsFromNow();
    void stepTimerZeroIntervalNeverFires();
    void stepTimerTakesIntervalsBeyondQTimerRange();
    void stepTimerStoppedFromItsOwnTick();

    void keyFilter_data();
    void keyFilter();
    void typingIntoCellEditor_data();
    void typingIntoCellEditor();
    void editingDoneNamesTheEditedCell_data();
    void editingDoneNamesTheEditedCell();
    void cellRules_data();
    void cellRules();
    void firstTimeCell();
    void stepRows_data();
    void stepRows();
    void cellsCentredAndStriped();
};

// The points a scan queues: Start, then one per tick until a tick reaches Stop.
void TestSeqSteps::advanceScan_data()
{
    QTest::addColumn<double>("start");
    QTest::addColumn<double>("step");
    QTest::addColumn<double>("stop");
    QTest::addColumn<int>("maxTicks");
    QTest::addColumn<QList<double>>("expected");
    QTest::addColumn<bool>("reachesStop");

    // Five ticks after the queued start: 2, 3, 4, 5, then 6, which reaches Stop and ends the loop.
    QTest::newRow("defaults 1..6") << 1.0 << 1.0 << 6.0 << 20 << QList<double>{1, 2, 3, 4, 5, 6} << true;
    // A step away from Stop lands on Stop at once: from 5, one tick queues 3 and reports the stop.
    QTest::newRow("start above stop") << 5.0 << 1.0 << 3.0 << 20 << QList<double>{5, 3} << true;
    // Even with Start already at Stop, one tick runs and queues Stop a second time before
    // reporting.
    QTest::newRow("start equals stop") << 3.0 << 1.0 << 3.0 << 20 << QList<double>{3, 3} << true;
    // From 3, a step of 2 would give 5, past Stop, so the tick queues 4 instead.
    QTest::newRow("step overshoots stop") << 1.0 << 2.0 << 4.0 << 20 << QList<double>{1, 3, 4} << true;
    // The voltage never moves, so only maxTicks ends the loop: the start plus 4 ticks gives 5
    // entries, and reachesStop stays false.
    QTest::newRow("step 0 never ends") << 1.0 << 0.0 << 6.0 << 4 << QList<double>{1, 1, 1, 1, 1} << false;
    // The running sum, not start + k * step: 8 * 0.1 would give 0.8 exactly.
    QTest::newRow("0.1 steps to 1") << 0.0 << 0.1 << 1.0 << 20
                                    << QList<double>{0, 0.1, 0.2, 0.30000000000000004, 0.4, 0.5, 0.6, 0.7,
                                           0.7999999999999999, 0.8999999999999999, 0.9999999999999999, 1}
                                    << true;
}

// Plays the sequencer's part: it queues Start, then calls advanceScan once per tick and queues the
// voltage after every call, including the one that reports reaching Stop.
void TestSeqSteps::advanceScan()
{
    QFETCH(double, start);
    QFETCH(double, step);
    QFETCH(double, stop);
    QFETCH(int, maxTicks);
    QFETCH(QList<double>, expected);
    QFETCH(bool, reachesStop);

    // advanceScan changes this variable through its first argument; the changing queued values
    // depend on that.
    double voltage = start;
    QList<double> queued{voltage};
    bool stopped = false;
    for (int tick = 0; tick < maxTicks && !stopped; ++tick) {
        // The leading :: is needed because the member slot advanceScan would otherwise hide the
        // free function of the same name.
        stopped = ::advanceScan(voltage, step, stop);
        queued << voltage;
    }
    QCOMPARE(stopped, reachesStop);
    // Checking the size first keeps the loop below from indexing past the end of queued.
    QCOMPARE(queued.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i)
        QVERIFY2(sameBits(queued[i], expected[i]), qPrintable(listText(queued)));
}

void TestSeqSteps::stepInterval_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("unit");
    QTest::addColumn<qint64>("expected"); // -1: refused

    // Unit 0 is seconds, 1 minutes and 2 hours, as the rows show: 1 s gives 1000 ms, 0.5 min gives
    // 30000 ms.
    QTest::newRow("1 second") << "C" << "1" << 0 << qint64(1000);
    QTest::newRow("0.5 minute, point locale") << "C" << "0.5" << 1 << qint64(30000);
    QTest::newRow("0,5 minute, comma locale") << "de_DE" << "0,5" << 1 << qint64(30000);
    // 0.001 h × 3 600 000 ms gives 3600 ms.
    QTest::newRow("0,001 hour, comma locale") << "de_DE" << "0,001" << 2 << qint64(3600);
    QTest::newRow("0.001 hour, point locale") << "C" << "0.001" << 2 << qint64(3600);
    // Any unit number outside 0 and 1 falls back to hours: 1 gives 3 600 000 ms.
    QTest::newRow("unknown unit counts as hour") << "C" << "1" << 7 << qint64(3600000);
    QTest::newRow("zero") << "C" << "0" << 0 << qint64(0);
    // 0.0004 s is 0.4 ms, which rounds to 0 and is accepted rather than refused.
    QTest::newRow("below half a millisecond") << "C" << "0.0004" << 0 << qint64(0);
    // 4294967.295 s is 2^32 − 1 ms, the longest time accepted. One millisecond more, in the next
    // row, is refused.
    QTest::newRow("largest time") << "C" << "4294967.295" << 0 << qint64(4294967295);
    QTest::newRow("2^32 ms") << "C" << "4294967.296" << 0 << qint64(-1);
    // 1193.05 h × 3 600 000 gives 4 294 980 000 ms, above 2^32 − 1, so the hour unit hits the same
    // limit.
    QTest::newRow("2^32 ms in hours") << "C" << "1193.05" << 2 << qint64(-1);
    QTest::newRow("negative") << "C" << "-1" << 0 << qint64(-1);
    // The separator must be the current locale's own: the C locale refuses a comma here, and de_DE
    // refuses a point below.
    QTest::newRow("comma where the locale has a point") << "C" << "0,5" << 0 << qint64(-1);
    QTest::newRow("point where the locale has a comma") << "de_DE" << "1.5" << 0 << qint64(-1);
    QTest::newRow("empty") << "C" << "" << 0 << qint64(-1);
    QTest::newRow("letters") << "C" << "abc" << 0 << qint64(-1);
    QTest::newRow("two separators") << "C" << "1.2.3" << 0 << qint64(-1);
    QTest::newRow("infinity") << "C" << "inf" << 0 << qint64(-1);
}

// StepInterval parses the text in the default locale and scales it by the unit. It gives back
// either milliseconds or, when refused, an empty milliseconds and a problem text.
void TestSeqSteps::stepInterval()
{
    QFETCH(QString, locale);
    QFETCH(QString, text);
    QFETCH(int, unit);
    QFETCH(qint64, expected);

    const LocaleScope scope{QLocale(locale)};
    const StepTime t = StepInterval(text, unit);
    // A refusal must quote the offending text in single quotes, even when that text is empty.
    if (expected < 0) {
        QVERIFY(!t.milliseconds);
        QVERIFY2(t.problem.contains(QLatin1Char('\'') + text + QLatin1Char('\'')), qPrintable(t.problem));
    } else {
        QVERIFY2(t.milliseconds, qPrintable(t.problem));
        // The cast lets the result compare with the qint64 column, whatever unsigned type the
        // milliseconds hold.
        QCOMPARE(qint64(*t.milliseconds), expected);
    }
}

void TestSeqSteps::stepIntervalRoundsHalvesToEven_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("expected");
    // Exact halves go to the even neighbour: 0.5 gives 0, 1.5 and 2.5 both give 2, 3.5 gives 4.
    QTest::newRow("0.5") << "0.5" << qint64(0);
    QTest::newRow("1.5") << "1.5" << qint64(2);
    QTest::newRow("2.5") << "2.5" << qint64(2);
    QTest::newRow("3.5") << "3.5" << qint64(4);
    // Just above a half rounds up: 2.5000001 gives 3.
    QTest::newRow("2.5000001") << "2.5000001" << qint64(3);
}

void TestSeqSteps::stepIntervalRoundsHalvesToEven()
{
    QFETCH(QString, text);
    QFETCH(qint64, expected);
    // Calls the lower-level conversion directly with a scale factor instead of a unit number. No
    // LocaleScope is needed, since the point is read under the C default set in initTestCase.
    const StepTime t = timeTextToMilliseconds(text, 1.0); // a unit of one millisecond
    QVERIFY(t.milliseconds);
    QCOMPARE(qint64(*t.milliseconds), expected);
}

// The timer must keep repeating at its interval until stopped, and stay silent afterwards.
void TestSeqSteps::stepTimerRepeatsAtItsInterval()
{
    StepTimer timer;
    QSignalSpy ticks(&timer, &StepTimer::timeout);
    QElapsedTimer clock;
    clock.start();
    timer.start(60);
    QVERIFY(timer.isActive());
    QCOMPARE(timer.interval(), 60u);
    // QTRY keeps the event loop running for up to 3000 ms until the spy has seen three ticks.
    QTRY_COMPARE_WITH_TIMEOUT(ticks.size(), 3, 3000);
    // Three 60 ms intervals take at least 180 ms; the 170 ms bound leaves 10 ms of slack for timer
    // granularity.
    QVERIFY2(clock.elapsed() >= 170, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(timer.isActive());
    timer.stop();
    QVERIFY(!timer.isActive());
    const qsizetype seen = ticks.size();
    // 150 ms is more than two intervals, so a timer still running after stop() would have added
    // ticks.
    QTest::qWait(150);
    QCOMPARE(ticks.size(), seen);
}

// A sequencer restarts its timer when it queues a step: the time runs from then.
void TestSeqSteps::stepTimerRestartCountsFromNow()
{
    // Restarted well before the first start's time is up; the one tick must come a whole
    // interval after the restart. Wide margins: a busy machine may wake late, never early.
    StepTimer timer;
    QSignalSpy ticks(&timer, &StepTimer::timeout);
    QElapsedTimer sinceFirst, sinceRestart;
    sinceFirst.start();
    // With the first start at 1500 ms, a timer that kept that first deadline would tick about 1000
    // ms after the restart.
    timer.start(1500);
    QTest::qWait(500);
    sinceRestart.start();
    timer.start(1500);
    // If the first deadline has nearly passed, a tick from it could already be on its way, and the
    // timings below would prove nothing.
    if (sinceFirst.elapsed() >= 1400)
        QSKIP("the machine was too slow to restart before the first time was up");
    QVERIFY(ticks.wait(10000));
    // The tick must come at least 1500 ms after the restart, less 10 ms of slack. A tick at the
    // first start's deadline fails here.
    QVERIFY2(sinceRestart.elapsed() >= 1490, qPrintable(QString::number(sinceRestart.elapsed())));
    QTest::qWait(300);
    // The 300 ms wait is far shorter than a second 1500 ms interval, so exactly one tick means no
    // extra tick came from the first start.
    QCOMPARE(ticks.size(), 1);
}

// 0 ms means "stay on this step": no ticks, and no timer spinning at full speed.
void TestSeqSteps::stepTimerZeroIntervalNeverFires()
{
    StepTimer timer;
    QSignalSpy ticks(&timer, &StepTimer::timeout);
    // Starting at 50 ms first proves that start(0) also stops a timer that is already running, not
    // just one that is idle.
    timer.start(50);
    timer.start(0);
    QVERIFY(!timer.isActive());
    QCOMPARE(timer.interval(), 0u);
    QTest::qWait(200);
    QCOMPARE(ticks.size(), 0);
}

// QTimer takes at most 2^31 - 1 ms; longer step times must neither fire at once nor be refused.
void TestSeqSteps::stepTimerTakesIntervalsBeyondQTimerRange()
{
    StepTimer timer;
    QSignalSpy ticks(&timer, &StepTimer::timeout);
    // This is 2^32 − 1 ms, the longest step time the conversion accepts. interval() must report it
    // whole.
    timer.start(4294967295u);
    QVERIFY(timer.isActive());
    QCOMPARE(timer.interval(), 4294967295u);
    // 3 000 000 000 ms is also beyond QTimer's limit. Restarting with it must keep the timer
    // active.
    timer.start(3000000000u);
    QVERIFY(timer.isActive());
    QTest::qWait(100);
    // After 100 ms no tick may have come, so the long time is not turned into an immediate
    // timeout.
    QCOMPARE(ticks.size(), 0);
}

// A tick handler that stops the sequencer (or sets the next step's time) has the last word.
void TestSeqSteps::stepTimerStoppedFromItsOwnTick()
{
    StepTimer timer;
    int count = 0;
    // The lambda captures by reference, and the timer is its context object, so the connection
    // ends when the timer is destroyed.
    connect(&timer, &StepTimer::timeout, &timer, [&] {
        if (++count == 1)
            timer.start(40); // the next step's own time
        else
            timer.stop();
    });
    // The first tick, after 20 ms, rearms at 40 ms; the second tick stops the timer.
    timer.start(20);
    QTRY_COMPARE_WITH_TIMEOUT(count, 2, 3000);
    // The timer must be inactive after the handler's stop(). It must not rearm itself once the
    // handler returns.
    QVERIFY(!timer.isActive());
    QTest::qWait(150);
    QCOMPARE(count, 2);
}

void TestSeqSteps::keyFilter_data()
{
    QTest::addColumn<QChar>("c");
    QTest::addColumn<QString>("cellText");
    QTest::addColumn<bool>("accepted");

    // acceptsCharacter judges one typed character against the cell's current text. It takes digits
    // and a first '.' or ',', and refuses any second separator of either kind.
    QTest::newRow("digit") << QChar('7') << "12" << true;
    QTest::newRow("first point") << QChar('.') << "12" << true;
    QTest::newRow("first comma") << QChar(',') << "12" << true;
    QTest::newRow("second point") << QChar('.') << "1.2" << false;
    QTest::newRow("comma after point") << QChar(',') << "1.2" << false;
    QTest::newRow("point after comma") << QChar('.') << "1,2" << false;
    QTest::newRow("digit after separator") << QChar('3') << "1.2" << true;
    // Signs are refused even in an empty cell, so a negative value cannot be typed.
    QTest::newRow("minus") << QChar('-') << "" << false;
    QTest::newRow("plus") << QChar('+') << "" << false;
    QTest::newRow("letter") << QChar('e') << "1" << false;
    QTest::newRow("space") << QChar(' ') << "1" << false;
    // Control codes 8, 3 and 22 pass so that erasing, copying and pasting still work. Code 1
    // stands for every other control code, which is refused.
    QTest::newRow("backspace") << QChar(8) << "1.2" << true;
    QTest::newRow("copy") << QChar(3) << "1.2" << true;
    QTest::newRow("paste") << QChar(22) << "1.2" << true;
    QTest::newRow("other control code") << QChar(1) << "" << false;
    // U+FF11 is a full-width digit that Unicode counts as a decimal digit; the filter still
    // refuses it, so only ASCII digits count.
    QTest::newRow("full-width digit") << QChar(0xFF11) << "" << false;
}

void TestSeqSteps::keyFilter()
{
    QFETCH(QChar, c);
    QFETCH(QString, cellText);
    QFETCH(bool, accepted);
    // Called as a static function, so no table or grid is needed for the rule itself.
    QCOMPARE(StepTableModel::acceptsCharacter(c, cellText), accepted);
}

// The filter as the user meets it: keys typed into an open cell editor.
void TestSeqSteps::typingIntoCellEditor_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("after");

    // The second '.' is refused, so "1.2.3" ends as "1.23".
    QTest::newRow("one separator kept") << "" << "1.2.3" << "1.23";
    QTest::newRow("comma then point") << "" << "1,2.3" << "1,23";
    QTest::newRow("minus and letters dropped") << "" << "-4x5e" << "45";
    // Only the first nine of the eleven digits are kept.
    QTest::newRow("at most 9 characters") << "" << "12345678901" << "123456789";
    // A ',' typed after the existing '.' in "2.5" is refused, but the digit after it is kept.
    QTest::newRow("separator after existing one") << "2.5" << ",1" << "2.51";
}

void TestSeqSteps::typingIntoCellEditor()
{
    QFETCH(QString, before);
    QFETCH(QString, typed);
    QFETCH(QString, after);

    // The table edits the vector it is given: steps[0] is checked after the edit, so the vector
    // must outlive the table.
    std::vector<ProgramStep> steps(1);
    ProgramStepTable table(steps);
    StepGrid grid;
    grid.setStepTable(&table);
    grid.resize(300, 200);
    // cell and setCell take the column first and a row counted from 1. This puts "before" in row
    // 1's voltage cell, which matches model index (0, 1).
    grid.setCell(1, 1, before);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    grid.setCurrentCell(0, 1);
    grid.edit(table.index(0, 1));
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    QVERIFY(editor);
    // Deselecting and moving to the end makes the typed keys append to "before" instead of
    // replacing a preselected text.
    editor->deselect();
    editor->end(false);
    QTest::keyClicks(editor, typed);
    QCOMPARE(editor->text(), after);
    QTest::keyClick(editor, Qt::Key_Return); // the edit ends from the event loop
    // QTRY waits for the event loop to end the edit. The cell, then the record's voltage text,
    // must hold exactly what the editor showed.
    QTRY_COMPARE(grid.cell(1, 1), after);
    QCOMPARE(stepFieldText(steps[0].VoltageText), after);
}

// Edit completion names the cell that was edited, however the editor was left.
void TestSeqSteps::editingDoneNamesTheEditedCell_data()
{
    QTest::addColumn<QString>("leaveBy");
    QTest::newRow("Return") << "return";
    QTest::newRow("Tab") << "tab";
    QTest::newRow("click on another row") << "click";
    QTest::newRow("arrow key") << "down";
}

void TestSeqSteps::editingDoneNamesTheEditedCell()
{
    QFETCH(QString, leaveBy);

    // Three steps give a row below the edited one, for both the click and the Down arrow to move
    // to.
    std::vector<ProgramStep> steps(3);
    ProgramStepTable table(steps);
    StepGrid grid;
    grid.setStepTable(&table);
    grid.resize(300, 200);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    QSignalSpy done(&grid, &StepGrid::editingDone);

    grid.setCurrentCell(0, 2); // grid row 1, current column
    grid.edit(table.index(0, 2));
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    QVERIFY(editor);
    // Selecting everything makes "7" replace the default text, so the cell ends as exactly "7".
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("7"));
    if (leaveBy == QLatin1String("return")) {
        QTest::keyClick(editor, Qt::Key_Return);
    } else if (leaveBy == QLatin1String("tab")) {
        QTest::keyClick(editor, Qt::Key_Tab);
    } else if (leaveBy == QLatin1String("down")) {
        QTest::keyClick(editor, Qt::Key_Down);
    } else {
        // Clicks row 3, column 1: a different row and a different column from the edited cell.
        const QRect target = grid.visualRect(table.index(2, 1));
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, target.center());
    }
    QTRY_VERIFY(!done.isEmpty());
    // The signal carries the row counted from 1 and the column of the edited cell. It does not
    // carry the cell that focus moved to, which is column 3 after Tab, row 2 after Down, or row 3
    // after a click.
    QCOMPARE(done.first().at(0).toInt(), 1);
    QCOMPARE(done.first().at(1).toInt(), 2);
    QCOMPARE(grid.cell(2, 1), QStringLiteral("7"));
}

// Every way into a cell goes through the table's rules; the record holds what the cell shows.
void TestSeqSteps::cellRules_data()
{
    // Program columns are 0 step number, 1 voltage, 2 current and 3 time. GO/NG columns are 0 step
    // number, 1 setting, 2 measured, 3 max, 4 min, 5 time and 6 verdict.
    QTest::addColumn<QString>("table"); // "program" or "gong"
    QTest::addColumn<QString>("locale");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("cell");        // what the cell shows afterwards
    QTest::addColumn<QStringList>("record");  // program: voltage, current, time; GO/NG: setting, max, min, time

    // A 30 V, 3 A model: the voltage and current maxima differ, so a clamp to the wrong one shows.
    const QStringList p{"1", "1", "1"};
    // The GO/NG record defaults: setting 1, max 1, min 0, time 1.
    const QStringList g{"1", "1", "0", "1"};
    // Takes the list by value, so each row gets its own copy with one entry replaced.
    auto with = [](QStringList r, int i, const QString& v) { r[i] = v; return r; };
    // 99 is clamped to the 30 V maximum in both the cell and the record.
    QTest::newRow("program voltage above the maximum") << "program" << "C" << 1 << "99" << "30" << with(p, 0, "30");
    QTest::newRow("program voltage at the maximum") << "program" << "C" << 1 << "30" << "30" << with(p, 0, "30");
    QTest::newRow("program voltage kept as typed") << "program" << "C" << 1 << "12.50" << "12.50" << with(p, 0, "12.50");
    QTest::newRow("program comma text read as number") << "program" << "C" << 1 << "30,5" << "30" << with(p, 0, "30");
    QTest::newRow("program no lower limit") << "program" << "C" << 1 << "0" << "0" << with(p, 0, "0");
    // The current column clamps to the 3 A maximum, not to the 30 V one.
    QTest::newRow("program current against the current maximum") << "program" << "C" << 2 << "5" << "3" << with(p, 1, "3");
    QTest::newRow("program maximum in the locale") << "program" << "de_DE" << 2 << "9" << "3" << with(p, 1, "3");
    QTest::newRow("program one separator") << "program" << "C" << 2 << "1.2.3" << "1.23" << with(p, 1, "1.23");
    // The minus, 'x' and 'e' are dropped and the comma is kept, leaving "2,5". That text is stored
    // as is.
    QTest::newRow("program signs and letters dropped") << "program" << "C" << 2 << "-2x,5e" << "2,5" << with(p, 1, "2,5");
    QTest::newRow("program nine characters") << "program" << "C" << 3 << "12345678901" << "123456789"
                                             << with(p, 2, "123456789");
    // The cell keeps "0,50" as typed, while the record holds the number 0.5, printed here with a
    // point.
    QTest::newRow("program time kept as typed") << "program" << "de_DE" << 3 << "0,50" << "0,50" << with(p, 2, "0.5");
    QTest::newRow("program time never clamped") << "program" << "C" << 3 << "99" << "99" << with(p, 2, "99");
    // An empty time cell stays empty on screen but reads as 0 in the record.
    QTest::newRow("program empty time reads 0") << "program" << "C" << 3 << "" << "" << with(p, 2, "0");
    QTest::newRow("gong setting against the voltage maximum") << "gong" << "C" << 1 << "99" << "30" << with(g, 0, "30");
    QTest::newRow("gong Max against the current maximum") << "gong" << "C" << 3 << "5" << "3" << with(g, 1, "3");
    QTest::newRow("gong Max below it kept") << "gong" << "C" << 3 << "2.5" << "2.5" << with(g, 1, "2.5");
    QTest::newRow("gong Min against the current maximum") << "gong" << "C" << 4 << "5" << "3" << with(g, 2, "3");
    QTest::newRow("gong time") << "gong" << "C" << 5 << "0.25" << "0.25" << with(g, 3, "0.25");
    // The measured and verdict columns take text for display only, so the record stays at the
    // defaults g.
    QTest::newRow("gong measured shown, not stored") << "gong" << "C" << 2 << "7.5" << "7.5" << g;
    QTest::newRow("gong verdict shown, not stored") << "gong" << "C" << 6 << "12" << "12" << g;
    // Every letter of "Pass" is refused, so the verdict cell ends empty.
    QTest::newRow("gong letters dropped in the verdict") << "gong" << "C" << 6 << "Pass" << "" << g;
}

// Builds either table over two steps, edits the second row, and then checks the cell, the record,
// the change signal and that the other row is untouched.
void TestSeqSteps::cellRules()
{
    QFETCH(QString, table);
    QFETCH(QString, locale);
    QFETCH(int, column);
    QFETCH(QString, text);
    QFETCH(QString, cell);
    QFETCH(QStringList, record);

    const LocaleScope scope{QLocale(locale)};
    std::vector<ProgramStep> programSteps(2);
    std::vector<GoNgStep> goNgSteps(2);
    std::unique_ptr<StepTableModel> model;
    if (table == QLatin1String("program"))
        model = std::make_unique<ProgramStepTable>(programSteps);
    else
        model = std::make_unique<GoNgStepTable>(goNgSteps);
    // The maxima are given as functions rather than fixed values.
    model->setVoltageMaximum([] { return 30.0; });
    model->setCurrentMaximum([] { return 3.0; });
    QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);
    // cellText takes a row counted from 1, so row 1 here is model row 0, the row that is not
    // edited.
    const QString otherRow = model->cellText(column, 1);

    // Model row 1 is the second row, which cellText reads as row 2 below.
    QVERIFY(model->setData(model->index(1, column), text));
    QCOMPARE(model->data(model->index(1, column)).toString(), cell);
    QCOMPARE(model->cellText(column, 2), cell); // what the sequencers read
    // A single edit must raise exactly one dataChanged.
    QCOMPARE(changed.size(), 1);
    QStringList stored;
    if (table == QLatin1String("program")) {
        const ProgramStep& s = programSteps[1];
        // Printing with 15 significant digits turns a stored 0.5 into "0.5" and a stored 99 into
        // "99", as the rows expect.
        stored << stepFieldText(s.VoltageText) << stepFieldText(s.CurrentText) << QString::number(s.Time, 'g', 15);
    } else {
        const GoNgStep& s = goNgSteps[1];
        stored << stepFieldText(s.SettingText) << stepFieldText(s.MaxText) << stepFieldText(s.MinText) << QString::number(s.Time, 'g', 15);
    }
    QCOMPARE(stored, record);
    // The other row is untouched, and the step numbers take no edits.
    QCOMPARE(model->cellText(column, 1), otherRow);
    // Column 0 refuses edits and keeps showing the row number, here 2 for model row 1.
    QVERIFY(!model->setData(model->index(1, 0), QStringLiteral("5")));
    QCOMPARE(model->data(model->index(1, 0)).toString(), QStringLiteral("2"));
    QVERIFY(!(model->flags(model->index(1, 0)) & Qt::ItemIsEditable));
    QVERIFY(model->flags(model->index(1, column)) & Qt::ItemIsEditable);
}

// Row 1's empty time cell becomes "1", record included; a filled one stays.
void TestSeqSteps::firstTimeCell()
{
    std::vector<GoNgStep> steps(2);
    GoNgStepTable table(steps);
    // Emptying both time cells (column 5) sets both records' Time to 0, which the next check
    // confirms for row 1.
    table.setData(table.index(0, 5), QString());
    table.setData(table.index(1, 5), QString());
    QCOMPARE(steps[0].Time, 0.0);
    // The empty row 1 time becomes "1" in both the cell and the record. Row 2 stays empty.
    table.fillFirstTimeCell();
    QCOMPARE(table.cellText(5, 1), QStringLiteral("1"));
    QCOMPARE(steps[0].Time, 1.0);
    QCOMPARE(table.cellText(5, 2), QString()); // only row 1's
    table.setData(table.index(0, 5), QStringLiteral("7"));
    // A second call leaves a filled cell alone, so "7" survives.
    table.fillFirstTimeCell();
    QCOMPARE(table.cellText(5, 1), QStringLiteral("7"));
}

void TestSeqSteps::stepRows_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("row");
    QTest::addColumn<QStringList>("after"); // the first column's texts; "1" is the new default step
    QTest::addColumn<int>("returned");

    for (const char* t : {"program", "gong"}) {
        const QString name = QString::fromLatin1(t);
        // Rows are counted from 1. Inserting at row 2 puts the default step between 5 and 6 and
        // returns the new row's number.
        QTest::addRow("%s insert at row 2 of 3", t) << name << "insert" << 2 << QStringList{"5", "1", "6", "7"} << 2;
        QTest::addRow("%s insert at row 1", t) << name << "insert" << 1 << QStringList{"1", "5", "6", "7"} << 1;
        // Appending puts the default step last and returns 4, its row number.
        QTest::addRow("%s append", t) << name << "append" << 0 << QStringList{"5", "6", "7", "1"} << 4;
        // Delete returns a truth value, checked as 1 once converted to int.
        QTest::addRow("%s delete row 2", t) << name << "delete" << 2 << QStringList{"5", "7"} << 1;
        QTest::addRow("%s delete the last row", t) << name << "delete" << 3 << QStringList{"5", "6"} << 1;
    }
}

// Appending, inserting and deleting keep the records in step with the rows: a new row shows
// the default step, and its record lands at the same place.
void TestSeqSteps::stepRows()
{
    QFETCH(QString, table);
    QFETCH(QString, action);
    QFETCH(int, row);
    QFETCH(QStringList, after);
    QFETCH(int, returned);

    std::vector<ProgramStep> programSteps(3);
    std::vector<GoNgStep> goNgSteps(3);
    std::unique_ptr<StepTableModel> model;
    const bool program = table == QLatin1String("program");
    if (program)
        model = std::make_unique<ProgramStepTable>(programSteps);
    else
        model = std::make_unique<GoNgStepTable>(goNgSteps);
    // Rows that differ in every cell the user can fill.
    for (int r = 0; r < 3; ++r)
        for (int c = 1; c < model->columnCount(); ++c)
            model->setData(model->index(r, c), QString::number(5 + r));
    if (action == QLatin1String("insert"))
        QCOMPARE(model->insertStep(row), returned);
    else if (action == QLatin1String("append"))
        QCOMPARE(model->appendStep(), returned);
    else
        QCOMPARE(int(model->removeStep(row)), returned);

    // The table's count and the vector's size must both match, so rows and records stay paired.
    QCOMPARE(model->stepCount(), int(after.size()));
    QCOMPARE(program ? programSteps.size() : goNgSteps.size(), std::size_t(after.size()));
    const QStringList programDefault{"1", "1", "1"};
    const QStringList goNgDefault{"1", "", "1", "0", "1", ""}; // measured and verdict empty
    for (int r = 1; r <= after.size(); ++r) {
        // Step numbers are renumbered 1..n after every change.
        QCOMPARE(model->cellText(0, r), QString::number(r));
        const bool isNew = after[r - 1] == QLatin1String("1");
        QStringList shown;
        for (int c = 1; c < model->columnCount(); ++c)
            shown << model->cellText(c, r);
        // A new row must show the table's default step; a kept row must show its own value in
        // every column.
        if (isNew) {
            QCOMPARE(shown, program ? programDefault : goNgDefault);
        } else {
            for (const QString& s : shown)
                QCOMPARE(s, after[r - 1]);
        }
        // The record at the row's place holds what the row shows.
        if (program) {
            const ProgramStep& s = programSteps[std::size_t(r - 1)];
            QCOMPARE((QStringList{stepFieldText(s.VoltageText), stepFieldText(s.CurrentText), QString::number(s.Time, 'g', 15)}),
                (QStringList{shown[0], shown[1], shown[2]}));
        } else {
            const GoNgStep& s = goNgSteps[std::size_t(r - 1)];
            // GO/NG records skip the measured (shown[1]) and verdict (shown[5]) columns, so the
            // comparison uses entries 0, 2, 3 and 4.
            QCOMPARE((QStringList{stepFieldText(s.SettingText), stepFieldText(s.MaxText), stepFieldText(s.MinText), QString::number(s.Time, 'g', 15)}),
                (QStringList{shown[0], shown[2], shown[3], shown[4]}));
        }
    }
}

// What the user sees: every cell centred and striped, empty or filled, typed or graded; the
// step numbers grey. Read from the grid's picture.
void TestSeqSteps::cellsCentredAndStriped()
{
    std::vector<GoNgStep> steps(3);
    GoNgStepTable table(steps);
    // Column 2, the measured column, accepts the digit, so that cell is filled by typing.
    table.setData(table.index(0, 2), QStringLiteral("7")); // typed into the measured column
    // setResult writes a measured value and a verdict directly, so the picture also covers graded
    // cells.
    table.setResult(2, QStringLiteral("0.5"), QStringLiteral("Pass"));
    StepGrid grid;
    grid.setStepTable(&table);
    // Turning off spreading keeps the data columns at the width set next, which the column 6 check
    // relies on.
    grid.setSpreadColumns(false);
    grid.setDataColumnWidth(64);
    grid.resize(500, 200);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    // Clearing the selection stops a highlight from covering the stripe colours being checked.
    grid.selectionModel()->clear();
    QCOMPARE(grid.columnWidth(0), StepGrid::FixedColumnWidth);
    QCOMPARE(grid.columnWidth(6), 64);

    const QColor grey(206, 206, 206);
    // Rows 1 and 3 take the palette's tooltip background; the second row and every step number
    // cell take the grey.
    const QColor odd = QApplication::palette().color(QPalette::ToolTipBase);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 7; ++c) {
            // shownCell reads the grid's painted picture, not the model, so the checks test what
            // is actually drawn.
            const ShownCell shown = shownCell(&grid, r, c);
            const QString where = QStringLiteral("row %1 column %2").arg(r + 1).arg(c);
            QVERIFY2(shown.background == (c == 0 || r % 2 == 1 ? grey : odd), qPrintable(where + QLatin1String(": ") + shown.background.name()));
            // Text must be drawn exactly where the model holds non-empty text, so empty cells
            // paint only their background.
            QCOMPARE(shown.hasText, !table.cellText(c, r + 1).isEmpty());
            if (shown.hasText) {
                const QPointF centre = QRectF(shown.rect).center();
                // The text's centre must be within 2.5 px horizontally and 3 px vertically of the
                // cell's centre. This allows for rounding in glyph bounds.
                QVERIFY2(qAbs(shown.textCentre.x() - centre.x()) <= 2.5 && qAbs(shown.textCentre.y() - centre.y()) <= 3,
                    qPrintable(where + QStringLiteral(": text at %1,%2, cell centre %3,%4").arg(shown.textCentre.x())
                                           .arg(shown.textCentre.y()).arg(centre.x()).arg(centre.y())));
            }
        }
    }
}

// Creates the application object that the grid tests need, then runs every slot.
QTEST_MAIN(TestSeqSteps)
#include "tst_seq_steps.moc"

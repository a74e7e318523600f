// The sequencer engines without a window: a recording line sink stands in for the link,
// short steps for real ones.
#include "core/CommandText.h"
#include "core/TMainState.h"
#include "sequencers/ListProgram.h"
#include "sequencers/VoltageScan.h"

#include <QElapsedTimer>
#include <QLocale>
#include <QSignalSpy>
#include <QTest>

namespace {

// Builds the exact voltage line an engine is expected to queue, for example volt("2") gives "VOLT
// 2;:Syst:Err?\n", so tests compare whole lines including the error query and the newline.
QByteArray volt(const char* n) { return QByteArray("VOLT ") + n + ";:Syst:Err?\n"; }
// The current line's counterpart of volt, with its own capitalisation: curr("0.1") gives "Curr
// 0.1;:Syst:Err?\n".
QByteArray curr(const char* n) { return QByteArray("Curr ") + n + ";:Syst:Err?\n"; }

// The link as the engines see it: every line appended, with the time it came.
struct RecordingLink {
    // Kept parallel with at: lines[k] arrived at at[k] milliseconds after the link was
    // constructed.
    QList<QByteArray> lines;
    QList<qint64> at;
    QElapsedTimer clock;
    RecordingLink() { clock.start(); }
    // The returned sink captures this, so the RecordingLink must outlive every engine it is given
    // to; each test declares the link before its engine for that reason.
    LineSink sink()
    {
        return [this](const QByteArray& line) {
            lines << line;
            at << clock.elapsed();
        };
    }
    // Joins the trimmed lines with " | " for failure messages, for example "VOLT 1;:Syst:Err? |
    // VOLT 2;:Syst:Err?".
    QString text() const
    {
        QStringList l;
        for (const QByteArray& line : lines)
            l << QString::fromLatin1(line.trimmed());
        return l.join(QStringLiteral(" | "));
    }
};

// A step table of voltage, current and time texts.
struct FakeTable : StepTable {
    // Rows are stored zero-based but cellText is asked one-based, so cellText(3, 2) reads
    // rows[1][2]; a missing row or column yields an empty string through value().
    QList<QStringList> rows; // each: voltage, current, time
    int stepCount() const override { return int(rows.size()); }
    QString cellText(int column, int row) const override { return rows.value(row - 1).value(column - 1); }
};

// Start, Stop and Step carry both a one-decimal text and the value, for example scan(1, 3, 1, ...)
// gives "1.0", "3.0", "1.0"; the Delay carries only its text with a value of 0, so the tests vary
// it through the text alone.
ScanSettings scan(double start, double stop, double step, const QString& delay)
{
    auto f = [](double v) { return ScanField{QStringLiteral("box"), QString::number(v, 'f', 1), v}; };
    return {f(start), f(stop), f(step), ScanField{QStringLiteral("Delay"), delay, 0}};
}

// Restores the C locale in the destructor, so a check that fails and returns early still leaves
// the next test with decimal points.
struct LocaleScope {
    explicit LocaleScope(const QLocale& locale) { QLocale::setDefault(locale); }
    ~LocaleScope() { QLocale::setDefault(QLocale::c()); }
};

} // namespace

// QTest runs each private slot as a test; a slot ending in _data supplies the rows for the slot of
// the same name.
class TestSeqEngines : public QObject {
    Q_OBJECT

private slots:
    // Fixes the default locale so times like "0.05" parse the same on any machine.
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    void scanQueuesEachPointOneDelayApart();
    void scanStopDuringAStep();
    void programStepsEachForItsOwnTime();
    void programPasses_data();
    void programPasses();
    void programStopDuringAStep();
    void badTimeRefusedBeforeAnything_data();
    void badTimeRefusedBeforeAnything();
    void rowMadeUnusableDuringTheRun();
    void oneSequencerAtATime();
};

void TestSeqEngines::scanQueuesEachPointOneDelayApart()
{
    TMainState state;
    RecordingLink link;
    ScanSettings settings = scan(1, 3, 1, QStringLiteral("0.05"));
    VoltageScan engine(state, link.sink(), [&] { return settings; });
    QSignalSpy steps(&engine, &StepSequencer::stepStarted);
    QSignalSpy ended(&engine, &StepSequencer::runEnded);

    QVERIFY(engine.start());
    QCOMPARE(link.lines, QList<QByteArray>{volt("1")});
    QVERIFY(state.SequenceActive);
    // A Delay of "0.05" s becomes a 50 ms timer interval.
    QCOMPARE(engine.timer()->interval(), 50u);
    QVERIFY(ended.wait(5000));
    QCOMPARE(ended.first().at(0).toBool(), true); // it reached Stop by itself
    // Waiting after runEnded shows that no further point is queued once Stop is reached.
    QTest::qWait(150);
    QVERIFY2(link.lines == (QList<QByteArray>{volt("1"), volt("2"), volt("3")}), qPrintable(link.text()));
    // Only the points after the one queued by start emit stepStarted: points 2 and 3, the second
    // carrying 2.
    QCOMPARE(steps.size(), 2);
    QCOMPARE(steps.at(1).at(0).toInt(), 2);
    // 45 rather than 50 leaves slack for a timer that fires slightly early.
    for (int k = 1; k < link.at.size(); ++k) // each point one Delay after the one before, at least
        QVERIFY2(link.at[k] - link.at[k - 1] >= 45, qPrintable(QString::number(link.at[k] - link.at[k - 1])));
    QVERIFY(!state.SequenceActive);
    QVERIFY(!engine.isRunning());
    QVERIFY(!engine.timer()->isActive());
    QCOMPARE(state.ScanVoltage, 3.0);
}

// Stop between ticks: the points queued stay queued, nothing follows.
void TestSeqEngines::scanStopDuringAStep()
{
    TMainState state;
    RecordingLink link;
    // Ten points, so the Stop below comes long before the scan could finish.
    ScanSettings settings = scan(1, 10, 1, QStringLiteral("0.05"));
    VoltageScan engine(state, link.sink(), [&] { return settings; });
    QSignalSpy ended(&engine, &StepSequencer::runEnded);
    QVERIFY(engine.start());
    QTRY_COMPARE_WITH_TIMEOUT(link.lines.size(), 2, 5000);
    engine.stop();
    // runEnded is already emitted when stop() returns, with false because Stop was not reached by
    // the scan itself.
    QCOMPARE(ended.size(), 1);
    QCOMPARE(ended.first().at(0).toBool(), false);
    // Four Delays' worth of waiting proves that no tick survives the stop.
    QTest::qWait(200);
    QCOMPARE(link.lines, (QList<QByteArray>{volt("1"), volt("2")}));
    QVERIFY(!state.SequenceActive);
    engine.stop(); // a second Stop is nothing
    QCOMPARE(ended.size(), 1);
}

// Each step lasts its own time from the moment it is queued; the run ends after the last.
void TestSeqEngines::programStepsEachForItsOwnTime()
{
    TMainState state;
    RecordingLink link;
    FakeTable table;
    // Times of 50, 100 and 150 ms; each step queues its voltage line and then its current line.
    table.rows = {{"1", "0.1", "0.05"}, {"2", "0.2", "0.1"}, {"3", "0.3", "0.15"}};
    ListProgram engine(state, link.sink(), table, [] { return ProgramOptions{}; });
    QSignalSpy steps(&engine, &StepSequencer::stepStarted);
    QSignalSpy ended(&engine, &StepSequencer::runEnded);

    QVERIFY(engine.start());
    // StepIndex counts from 0, while RunNumber counts passes from 1.
    QCOMPARE(state.StepIndex, 0);
    QCOMPARE(state.StepCount, 3);
    QCOMPARE(state.RunNumber, 1);
    QVERIFY(ended.wait(5000));
    const qint64 end = link.clock.elapsed();
    QVERIFY(ended.first().at(0).toBool());
    const QList<QByteArray> expected{volt("1"), curr("0.1"), volt("2"), curr("0.2"), volt("3"), curr("0.3")};
    QVERIFY2(link.lines == expected, qPrintable(link.text()));
    QCOMPARE(steps.size(), 2);
    QCOMPARE(steps.at(0).at(0).toInt(), 1);
    QCOMPARE(steps.at(1).at(0).toInt(), 2);
    // Queued at about 0, 50 and 150 ms, the end at about 300 ms: never earlier.
    QVERIFY2(link.at[2] - link.at[0] >= 45 && link.at[4] - link.at[2] >= 95 && end - link.at[4] >= 145,
        qPrintable(QStringLiteral("%1 %2 %3 %4").arg(link.at[0]).arg(link.at[2]).arg(link.at[4]).arg(end)));
    QVERIFY(!state.SequenceActive);
}

// Lines queued are passes × rows × 2. Once runs a single pass despite a count of 5: 1 × 2 × 2 = 4
// with no passEnded. Custom 2: 2 × 2 × 2 = 8 with passEnded(2). Custom 3 with one row: 3 × 1 × 2 =
// 6 with passEnded(2) and passEnded(3).
void TestSeqEngines::programPasses_data()
{
    QTest::addColumn<int>("runTimes");
    QTest::addColumn<int>("passCount");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("lines");           // lines queued in all
    QTest::addColumn<QList<int>>("passesSeen"); // passEnded's new pass numbers

    QTest::newRow("once, two steps") << int(RunTimes::Once) << 5 << 2 << 4 << QList<int>{};
    QTest::newRow("custom 2, two steps") << int(RunTimes::Custom) << 2 << 2 << 8 << QList<int>{2};
    QTest::newRow("custom 3, one step") << int(RunTimes::Custom) << 3 << 1 << 6 << QList<int>{2, 3};
}

void TestSeqEngines::programPasses()
{
    QFETCH(int, runTimes);
    QFETCH(int, passCount);
    QFETCH(int, rows);
    QFETCH(int, lines);
    QFETCH(QList<int>, passesSeen);

    TMainState state;
    RecordingLink link;
    FakeTable table;
    for (int r = 1; r <= rows; ++r)
        table.rows << QStringList{QString::number(r), QStringLiteral("1"), QStringLiteral("0.03")};
    ListProgram engine(state, link.sink(), table, [&] { return ProgramOptions{0, RunTimes(runTimes), passCount}; });
    QSignalSpy passes(&engine, &StepSequencer::passEnded);
    QSignalSpy ended(&engine, &StepSequencer::runEnded);
    QVERIFY(engine.start());
    QVERIFY(ended.wait(5000));
    // Waits on after the end so that any extra line would show in the count.
    QTest::qWait(100);
    QCOMPARE(link.lines.size(), lines);
    QList<int> seen;
    for (const auto& args : passes)
        seen << args.at(0).toInt();
    QCOMPARE(seen, passesSeen);
    // With a single pass RunNumber stays 1; otherwise it equals the last pass number reported.
    QCOMPARE(state.RunNumber, passesSeen.isEmpty() ? 1 : passesSeen.last());
    // Every pass starts at row 1 again.
    for (int k = 0; k < lines; k += 2 * rows)
        QCOMPARE(link.lines[k], volt("1"));
}

// Repeat runs until Stop; Stop in the middle of a step queues nothing more.
void TestSeqEngines::programStopDuringAStep()
{
    TMainState state;
    RecordingLink link;
    FakeTable table;
    // Repeat is given a count of 2 so the test can show that the count is ignored.
    table.rows = {{"1", "0.1", "0.03"}, {"2", "0.2", "0.03"}};
    ListProgram engine(state, link.sink(), table, [] { return ProgramOptions{0, RunTimes::Repeat, 2}; });
    QSignalSpy ended(&engine, &StepSequencer::runEnded);
    QVERIFY(engine.start());
    QTRY_VERIFY_WITH_TIMEOUT(state.RunNumber >= 3, 5000); // repeat goes on past any count
    engine.stop();
    // Read at once after stop(), so the wait below must add nothing to it.
    const qsizetype queued = link.lines.size();
    QCOMPARE(queued % 2, 0); // a step's two lines are queued together
    QTest::qWait(150);
    QCOMPARE(link.lines.size(), queued);
    QCOMPARE(ended.size(), 1);
    QVERIFY(!ended.first().at(0).toBool());
    QVERIFY(!state.SequenceActive);
}

void TestSeqEngines::badTimeRefusedBeforeAnything_data()
{
    QTest::addColumn<bool>("isScan");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QStringList>("times"); // scan: the Delay; program: one time per row
    QTest::addColumn<QString>("named");

    // named is the text the single problem must contain: the offending text in quotes for most
    // rows, but the step number for the zero and empty program times.
    QTest::newRow("scan, Delay 0") << true << "C" << QStringList{"0.0"} << "'0.0'";
    // 0.0004 s is 0.4 ms, under one millisecond.
    QTest::newRow("scan, Delay under a millisecond") << true << "C" << QStringList{"0.0004"} << "'0.0004'";
    QTest::newRow("scan, Delay not a number") << true << "C" << QStringList{"abc"} << "'abc'";
    QTest::newRow("scan, negative Delay") << true << "C" << QStringList{"-1"} << "'-1'";
    // 4294967.296 s is exactly 2^32 ms, one more than a 32-bit unsigned count of milliseconds
    // holds.
    QTest::newRow("scan, Delay of 2^32 ms") << true << "C" << QStringList{"4294967.296"} << "'4294967.296'";
    QTest::newRow("program, time 0 in row 2") << false << "C" << QStringList{"1", "0"} << "step 2";
    QTest::newRow("program, empty time") << false << "C" << QStringList{"1", "1", ""} << "step 3";
    QTest::newRow("program, point in a comma locale") << false << "de_DE" << QStringList{"1.5"} << "'1.5'";
    // 5000000 s is 5 × 10^9 ms, also beyond 32 bits.
    QTest::newRow("program, time too long") << false << "C" << QStringList{"5000000"} << "'5000000'";
}

// An unusable time: one problem naming it, nothing queued, no state changed.
void TestSeqEngines::badTimeRefusedBeforeAnything()
{
    QFETCH(bool, isScan);
    QFETCH(QString, locale);
    QFETCH(QStringList, times);
    QFETCH(QString, named);

    // Held for the whole test, so both the start check and the problem text use this locale.
    const LocaleScope scope{QLocale(locale)};
    TMainState state;
    RecordingLink link;
    FakeTable table;
    for (const QString& t : times)
        table.rows << QStringList{QStringLiteral("1"), QStringLiteral("1"), t};
    // Built for both kinds of engine, but only the scan reads it; its Delay is the first time in
    // the row.
    const ScanSettings settings = scan(1, 6, 1, times.first());
    // A base-class pointer lets the checks after the branch apply to whichever engine was made.
    std::unique_ptr<StepSequencer> engine;
    bool started = false;
    QStringList problems;
    if (isScan) {
        auto* s = new VoltageScan(state, link.sink(), [&] { return settings; });
        engine.reset(s);
        connect(s, &StepSequencer::problem, this, [&](const QString& p) { problems << p; });
        started = s->start();
    } else {
        auto* p = new ListProgram(state, link.sink(), table, [] { return ProgramOptions{}; });
        engine.reset(p);
        connect(p, &StepSequencer::problem, this, [&](const QString& m) { problems << m; });
        started = p->start();
    }
    QVERIFY(!started);
    QCOMPARE(problems.size(), 1);
    QVERIFY2(problems.first().contains(named), qPrintable(problems.first()));
    QVERIFY2(link.lines.isEmpty(), qPrintable(link.text()));
    QVERIFY(!state.SequenceActive);
    QVERIFY(!engine->isRunning());
    QVERIFY(!engine->timer()->isActive());
    // All counters still 0 shows that the refusal came before any state was written.
    QCOMPARE(state.StepIndex, 0);
    QCOMPARE(state.RunNumber, 0);
    QCOMPARE(state.StepCount, 0);
    QCOMPARE(state.ScanVoltage, 0.0);
}

// A row edited into something unusable while the run is on ends the run when it is reached.
void TestSeqEngines::rowMadeUnusableDuringTheRun()
{
    // column is one-based like cellText; named is the text the problem must quote.
    struct Case {
        const char* name;
        int column;
        QString text;
        QString named;
    };
    const Case cases[] = {
        {"time 0", 3, QStringLiteral("0"), QStringLiteral("'0'")},
        {"empty time", 3, QString(), QStringLiteral("''")},
        {"voltage too long to read", 1, QStringLiteral("9999999999"), QStringLiteral("'9999999999'")},
    };
    for (const Case& c : cases) {
        TMainState state;
        RecordingLink link;
        FakeTable table;
        table.rows = {{"1", "0.1", "0.05"}, {"2", "0.2", "0.05"}};
        ListProgram engine(state, link.sink(), table, [] { return ProgramOptions{}; });
        QStringList problems;
        connect(&engine, &StepSequencer::problem, this, [&](const QString& p) { problems << p; });
        QSignalSpy ended(&engine, &StepSequencer::runEnded);
        QVERIFY(engine.start());
        // Row 2 is edited after start, which has queued only row 1, so the bad text is first read
        // when the row 1 timer ends.
        table.rows[1][c.column - 1] = c.text;
        QVERIFY2(ended.wait(5000), c.name);
        // Only row 1's two lines went out; row 2's voltage is never queued.
        QCOMPARE(link.lines, (QList<QByteArray>{volt("1"), curr("0.1")}));
        QCOMPARE(problems.size(), 1);
        QVERIFY2(problems.first().contains(QStringLiteral("step 2")) && problems.first().contains(c.named),
            qPrintable(problems.first()));
        QVERIFY(!state.SequenceActive);
        QVERIFY(!engine.timer()->isActive());
    }
}

// Only one sequencer runs at a time, whichever asks.
void TestSeqEngines::oneSequencerAtATime()
{
    TMainState state;
    RecordingLink link;
    FakeTable table;
    // Ten-second times keep the first step of whichever engine runs active for the whole test.
    table.rows = {{"1", "1", "10"}};
    const ScanSettings settings = scan(1, 6, 1, QStringLiteral("10"));
    VoltageScan scanEngine(state, link.sink(), [&] { return settings; });
    ListProgram program(state, link.sink(), table, [] { return ProgramOptions{}; });
    QSignalSpy refused(&program, &StepSequencer::problem);
    QVERIFY(scanEngine.start());
    // Refused because the scan holds SequenceActive; the single line is still the scan's first
    // point.
    QVERIFY(!program.start());
    QCOMPARE(refused.size(), 1);
    QCOMPARE(link.lines.size(), 1);
    program.stop(); // not running: leaves the scan's SequenceActive alone
    QVERIFY(state.SequenceActive);
    scanEngine.stop();
    QVERIFY(program.start());
    // The program's first step adds its voltage and current lines to the scan's one.
    QCOMPARE(link.lines.size(), 3);
    program.stop();
}

// Supplies the application object and event loop that the engines' timers and QSignalSpy::wait
// depend on.
QTEST_MAIN(TestSeqEngines)
#include "tst_seq_engines.moc"

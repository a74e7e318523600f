// The GO/NG test's engine without a window: its grading, its run from Run to the end
// that records, and the refusals it shares with the list program.
#include "core/TMainState.h"
#include "sequencers/GoNgTest.h"
#include "sequencers/ListProgram.h"

#include <QLocale>
#include <QSignalSpy>
#include <QTest>

namespace {

QByteArray volt(const char* n) { return QByteArray("VOLT ") + n + ";:Syst:Err?\n"; }

struct RecordingLink {
    QList<QByteArray> lines;
    LineSink sink()
    {
        return [this](const QByteArray& line) { lines << line; };
    }
};

// A GO/NG table: setting, measured, max, min, time, verdict per row (columns 1 to 6).
struct FakeTable : StepTable {
    QList<QStringList> rows;
    int stepCount() const override { return int(rows.size()); }
    QString cellText(int column, int row) const override { return rows.value(row - 1).value(column - 1); }
    void add(const QString& setting, const QString& max, const QString& min, const QString& time)
    {
        rows << QStringList{setting, QString(), max, min, time, QString()};
    }
};

struct LocaleScope {
    explicit LocaleScope(const QLocale& locale) { QLocale::setDefault(locale); }
    ~LocaleScope() { QLocale::setDefault(QLocale::c()); }
};

} // namespace

class TestSeqGoNg : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    void grading_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<double>("current");
        QTest::addColumn<QString>("maxText");
        QTest::addColumn<QString>("minText");
        QTest::addColumn<QString>("measured");
        QTest::addColumn<QString>("verdict");
        QTest::newRow("inside") << "C" << 1.0 << "1.2" << "0.8" << "1" << "Pass";
        QTest::newRow("at Max") << "C" << 1.2 << "1.2" << "0.8" << "1.2" << "Pass";
        QTest::newRow("at Min") << "C" << 0.8 << "1.2" << "0.8" << "0.8" << "Pass";
        QTest::newRow("at Max written longer") << "C" << 1.2 << "1.200" << "0.8" << "1.2" << "Pass";
        QTest::newRow("just above Max") << "C" << 1.21 << "1.2" << "0.8" << "1.21" << "NoPass";
        QTest::newRow("a hair above Max") << "C" << 1.200001 << "1.2" << "0.8" << "1.200001" << "NoPass";
        QTest::newRow("just below Min") << "C" << 0.79 << "1.2" << "0.8" << "0.79" << "NoPass";
        QTest::newRow("zero at Min 0") << "C" << 0.0 << "1" << "0" << "0" << "Pass";
        QTest::newRow("Min above Max, between") << "C" << 1.0 << "0.8" << "1.2" << "1" << "NoPass";
        QTest::newRow("Min above Max, at Max") << "C" << 0.8 << "0.8" << "1.2" << "0.8" << "NoPass";
        QTest::newRow("Max equals Min, at both") << "C" << 1.0 << "1" << "1" << "1" << "Pass";
        QTest::newRow("15 digits") << "C" << 0.123456789012345678 << "1" << "0" << "0.123456789012346" << "Pass";
        QTest::newRow("tiny, no exponent") << "C" << 0.00005 << "1" << "0" << "0.00005" << "Pass";
        QTest::newRow("negative below Min 0") << "C" << -0.05 << "1" << "0" << "-0.05" << "NoPass";
        QTest::newRow("signed limits") << "C" << -0.05 << "0" << "-0.1" << "-0.05" << "Pass";
        QTest::newRow("exponent limit") << "C" << 0.0015 << "2E-3" << "1e-3" << "0.0015" << "Pass";
        QTest::newRow("limit no number") << "C" << 0.5 << "abc" << "0" << "0.5" << "NoPass";
        QTest::newRow("decimal comma") << "de_DE" << 0.95 << "1,2" << "0,8" << "0,95" << "Pass";
        QTest::newRow("decimal comma, above") << "de_DE" << 1.25 << "1,2" << "0,8" << "1,25" << "NoPass";
        QTest::newRow("decimal comma, point limits") << "de_DE" << 1.2 << "1.2" << "0.8" << "1,2" << "Pass";
    }

    // A reading is shown as the shortest decimal text in the user's locale and judged
    // against the row's limits, both inclusive.
    void grading()
    {
        QFETCH(QString, locale);
        QFETCH(double, current);
        QFETCH(QString, maxText);
        QFETCH(QString, minText);
        QFETCH(QString, measured);
        QFETCH(QString, verdict);
        LocaleScope scope{QLocale(locale)};
        const GoNgGrade grade = GoNgTest::grade(current, maxText, minText);
        QCOMPARE(grade.measured, measured);
        QCOMPARE(grade.verdict, verdict);
    }

    // A reading grades the row being run, with that row's limits, only when its query
    // went out after the row's own setting line; earlier readings measure the row before.
    void gradesOnlyTheRowsOwnReadings()
    {
        TMainState state;
        RecordingLink link;
        FakeTable table;
        table.add("1", "0.15", "0.05", "0.2");
        table.add("2", "0.15", "0.05", "10");
        GoNgTest engine(state, link.sink(), table, [] { return 0; });
        QSignalSpy steps(&engine, &StepSequencer::stepStarted);
        QVERIFY(!engine.gradeCurrentRow(0.1)); // idle
        QVERIFY(engine.start());
        engine.lineWritten("MEAS:CURR?\n"); // asked before row 1's setting went out
        QVERIFY(!engine.gradeCurrentRow(0.1));
        engine.lineWritten("VOLT 1;:SYST:ERR?\n");
        QVERIFY(!engine.gradeCurrentRow(0.1)); // the reply to that query still measures the old output
        engine.lineWritten("Meas:Volt?\n");
        engine.lineWritten("MEAS:CURR?\n");
        QCOMPARE(engine.gradeCurrentRow(0.2)->verdict, QStringLiteral("NoPass"));
        engine.lineWritten("MEAS:DVM?\n");
        engine.lineWritten("Meas:Volt?\n");
        engine.lineWritten("MEAS:CURR?\n");
        QVERIFY(steps.wait(5000));
        QCOMPARE(state.StepIndex, 1);
        table.rows[1][2] = QStringLiteral("0.25");
        QVERIFY(!engine.gradeCurrentRow(0.2)); // asked during row 1
        engine.lineWritten("MEAS:DVM?\n");
        engine.lineWritten("VOLT 2;:SYST:ERR?\n");
        engine.lineWritten("Meas:Volt?\n");
        engine.lineWritten("MEAS:CURR?\n");
        QCOMPARE(engine.gradeCurrentRow(0.2)->verdict, QStringLiteral("Pass"));
        QVERIFY(engine.results().value(1) && engine.results().value(2));
        QVERIFY(engine.complete());
        engine.stop();
    }

    // A row that got no reading of its own is named, with why: a step shorter than one
    // polling cycle while the instrument answered.
    void rowsWithoutReadingsAreNamed()
    {
        TMainState state;
        RecordingLink link;
        FakeTable table;
        table.add("1", "1", "0", "0.3");
        table.add("2", "1", "0", "0.01");
        table.add("3", "1", "0", "0.3");
        GoNgTest engine(state, link.sink(), table, [] { return 0; });
        QSignalSpy steps(&engine, &StepSequencer::stepStarted);
        QSignalSpy ended(&engine, &StepSequencer::runEnded);
        QVERIFY(engine.start());
        engine.lineWritten("VOLT 1;:SYST:ERR?\n");
        engine.lineWritten("MEAS:CURR?\n");
        QVERIFY(engine.gradeCurrentRow(0.5));
        QVERIFY(steps.wait(5000)); // row 2, over before its setting goes out
        QVERIFY(steps.wait(5000)); // row 3
        engine.lineWritten("VOLT 2;:SYST:ERR?\n");
        engine.lineWritten("VOLT 3;:SYST:ERR?\n");
        engine.lineWritten("MEAS:CURR?\n");
        QVERIFY(engine.gradeCurrentRow(0.5));
        QVERIFY(ended.wait(5000));
        QCOMPARE(ended.first().at(0).toBool(), true);
        QCOMPARE(engine.missingReadings(), QStringList{"row 2: row 2's 0.01 s is shorter than one polling cycle"});
    }

    // Run queues row 1's setting only and sets GoNgActive; every step lasts its time and
    // sets its own voltage; the tick after the last step ends the run as completed.
    void runsEachStepAndEndsCompleted()
    {
        TMainState state;
        RecordingLink link;
        FakeTable table;
        table.add("1", "1", "0", "0.05");
        table.add("2,5", "1", "0", "0.05");
        table.add("3", "1", "0", "0.05");
        GoNgTest engine(state, link.sink(), table, [] { return 0; });
        QSignalSpy steps(&engine, &StepSequencer::stepStarted);
        QSignalSpy ended(&engine, &StepSequencer::runEnded);

        QVERIFY(engine.start());
        QCOMPARE(link.lines, QList<QByteArray>{volt("1")});
        QVERIFY(state.GoNgActive);
        QVERIFY(state.SequenceActive);
        QCOMPARE(state.StepIndex, 0);
        QCOMPARE(state.StepCount, 3);
        QVERIFY(ended.wait(5000));
        QCOMPARE(ended.first().at(0).toBool(), true);
        QCOMPARE(link.lines, (QList<QByteArray>{volt("1"), volt("2.5"), volt("3")}));
        QCOMPARE(steps.size(), 2);
        QVERIFY(!state.GoNgActive);
        QVERIFY(!state.SequenceActive);
        QVERIFY(!engine.timer()->isActive());
    }

    // One step: Run queues it, and one step time later the run ends completed.
    // Stop during the last step ends it not completed: nothing is to be recorded.
    void oneStepThenStop()
    {
        TMainState state;
        RecordingLink link;
        FakeTable table;
        table.add("1", "1", "0", "0.05");
        GoNgTest engine(state, link.sink(), table, [] { return 0; });
        QSignalSpy ended(&engine, &StepSequencer::runEnded);
        QVERIFY(engine.start());
        QVERIFY(ended.wait(5000));
        QCOMPARE(ended.takeFirst().at(0).toBool(), true);
        QCOMPARE(link.lines, QList<QByteArray>{volt("1")});

        table.rows[0][4] = QStringLiteral("10");
        QVERIFY(engine.start());
        QVERIFY(state.GoNgActive);
        engine.stop();
        QCOMPARE(ended.size(), 1);
        QCOMPARE(ended.first().at(0).toBool(), false);
        QVERIFY(!state.GoNgActive);
        QTest::qWait(100);
        QCOMPARE(link.lines.size(), 2);
    }

    void refusedLikeTheListProgram_data()
    {
        QTest::addColumn<QStringList>("times");
        QTest::addColumn<QString>("locale");
        QTest::newRow("no steps") << QStringList() << "C";
        QTest::newRow("not a number") << QStringList{"1", ""} << "C";
        QTest::newRow("point where the separator is a comma") << QStringList{"1,5", "1.5"} << "de_DE";
        QTest::newRow("rounds to 0 ms") << QStringList{"0.0004"} << "C";
        QTest::newRow("too long") << QStringList{"1", "4294968"} << "C";
    }

    // A table that cannot run is refused by the GO/NG test exactly as by the list program
    // (the same time check): nothing queued, nothing active, the same reason given.
    void refusedLikeTheListProgram()
    {
        QFETCH(QStringList, times);
        QFETCH(QString, locale);
        LocaleScope scope{QLocale(locale)};
        TMainState state;
        RecordingLink link;
        FakeTable goNgTable, programTable;
        for (const QString& time : times) {
            goNgTable.add("1", "1", "0", time);
            programTable.rows << QStringList{"1", "1", time};
        }
        GoNgTest goNg(state, link.sink(), goNgTable, [] { return 0; });
        ListProgram program(state, link.sink(), programTable, [] { return ProgramOptions{}; });
        QSignalSpy goNgProblems(&goNg, &StepSequencer::problem);
        QSignalSpy programProblems(&program, &StepSequencer::problem);

        QVERIFY(!goNg.start());
        QVERIFY(!program.start());
        QVERIFY(link.lines.isEmpty());
        QVERIFY(!state.GoNgActive);
        QVERIFY(!state.SequenceActive);
        QCOMPARE(goNgProblems.size(), programProblems.size());
        if (!goNgProblems.isEmpty()) {
            const QString goNgWhy = goNgProblems.first().at(0).toString();
            const QString programWhy = programProblems.first().at(0).toString();
            QVERIFY2(goNgWhy.startsWith(QStringLiteral("The GO/NG test cannot start")), qPrintable(goNgWhy));
            QCOMPARE(goNgWhy.section(QStringLiteral(". "), 1), programWhy.section(QStringLiteral(". "), 1));
        }
    }

    // Only one sequencer runs at a time.
    void notWhileAnotherRuns()
    {
        TMainState state;
        RecordingLink link;
        FakeTable table;
        table.add("1", "1", "0", "10");
        state.SequenceActive = true; // the list program, say
        GoNgTest engine(state, link.sink(), table, [] { return 0; });
        QSignalSpy problems(&engine, &StepSequencer::problem);
        QVERIFY(!engine.start());
        QCOMPARE(problems.size(), 1);
        QVERIFY(link.lines.isEmpty());
        QVERIFY(!state.GoNgActive);
    }
};

QTEST_GUILESS_MAIN(TestSeqGoNg)
#include "tst_seq_gong.moc"

// The GO/NG test in the main window: Run, the locking while it runs, the record made by
// a run that ends by itself (and none by Stop), refused recorder names, a failed store
// that keeps the results, Report Operation, and a run against the simulated supply.
#include "app/ErrorDisplay.h"
#include "app/TForm_Main.h"
#include "core/CommandText.h"
#include "core/ReadNumber.h"
#include "panel/Knob.h"
#include "panel/SevenSegmentReadout.h"
#include "panel/StepGrid.h"
#include "sequencers/StepTableModel.h"
#include "store/GoNgStore.h"
#include "store/RecordFolder.h"
#include "panel/NumericEdit.h"
#include "core/StepText.h"
#include "sequencers/StepTimer.h"
#include "support/ProgramFolder.h"
#include "support/QuietInstrument.h"
#include "support/SimProcess.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QLocale>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

using Row = GoNgStore::Row;

// The record table's rows as the sqlite3 client reads them.
QList<Row> clientRows(const QString& file)
{
    QProcess client;
    client.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), QStringLiteral("-json"), file,
                                                QStringLiteral("SELECT Setting, Real, Max, Min, Pass FROM GoNG ORDER BY rowid")});
    if (!client.waitForFinished(10000) || client.exitCode() != 0)
        return {{QStringLiteral("sqlite3 failed: ") + QString::fromLocal8Bit(client.readAllStandardError())}};
    QList<Row> rows;
    for (const QJsonValue& record : QJsonDocument::fromJson(client.readAllStandardOutput()).array()) {
        Row row;
        for (const char* field : {"Setting", "Real", "Max", "Min", "Pass"})
            row << record.toObject().value(QLatin1String(field)).toString();
        rows << row;
    }
    return rows;
}

// The run row as the sqlite3 client reads it: Started, Ended, Port, Instrument, Rows, Outcome.
QStringList clientRun(const QString& file)
{
    QProcess client;
    client.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), QStringLiteral("-separator"), QStringLiteral("|"), file,
                                                QStringLiteral("SELECT Started, Ended, Port, Instrument, Rows, Outcome FROM GoNGRun")});
    if (!client.waitForFinished(10000) || client.exitCode() != 0)
        return {QStringLiteral("sqlite3 failed: ") + QString::fromLocal8Bit(client.readAllStandardError())};
    return QString::fromUtf8(client.readAllStandardOutput()).trimmed().split(QLatin1Char('|'));
}

QStringList entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

class TestGoNg : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QLocale::setDefault(QLocale::c());
        setMessageHook([this](const QString& text) { m_messages << text; });
    }

    void init()
    {
        m_messages.clear();
        // A window whose Config.dat names no port: what the test queues stays queued.
        m_folder = std::make_unique<ProgramFolder>();
        QVERIFY(m_folder->isValid());
        m_folder->writeConfig(QString());
        m_form = std::make_unique<TForm_Main>(m_folder->path());
        m_form->setRecordTablesWindow([this](const QString& folder) { m_tablesShown << folder; });
        m_tablesShown.clear();
        QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.join(QLatin1Char('\n'))));
    }

    void cleanup()
    {
        m_form.reset();
        m_instrument.reset();
        m_folder.reset();
    }

    void runWithoutReadingsIsIncomplete();
    void stopRecordsNothing();
    void timeUnitIsTheTestsOwn();
    void refusedRecorderName_data();
    void refusedRecorderName();
    void tableThatCannotRun_data();
    void tableThatCannotRun();
    void noInstrumentNoRun_data();
    void noInstrumentNoRun();
    void failedStoreKeepsTheResults();
    void againstSimulatedSupply_data();
    void againstSimulatedSupply();

private:
    // Rows of setting, measured, max, min, time, verdict (grid columns 1 to 6).
    void setRows(const QList<QStringList>& rows);
    QString dbFile(const QString& name) const { return m_folder->file(QStringLiteral("Db/") + name); }
    // What the other sequencers, the tool bar and the front panel allow now.
    QList<QWidget*> lockedWhileRunning() const;

    // An instrument that answers the identification and then keeps quiet.
    void connectQuietInstrument();

    std::unique_ptr<ProgramFolder> m_folder;
    std::unique_ptr<TForm_Main> m_form;
    std::unique_ptr<QuietInstrument> m_instrument;
    QStringList m_messages;
    QStringList m_tablesShown;
};

void TestGoNg::setRows(const QList<QStringList>& rows)
{
    StepGrid* grid = m_form->TeThemeStringGridGoNg;
    while (grid->gridRowCount() - 1 < rows.size())
        m_form->MenuItemGoNgAppend->trigger();
    for (int r = 1; r <= rows.size(); ++r) {
        for (int c : {1, 3, 4, 5})
            grid->setCell(c, r, rows[r - 1].value(c - 1));
        // Measured and verdict as a grading leaves them (typing takes digits only).
        m_form->goNgSteps().setResult(r, rows[r - 1].value(1), rows[r - 1].value(5));
    }
}

void TestGoNg::connectQuietInstrument()
{
    m_instrument = std::make_unique<QuietInstrument>();
    QVERIFY(m_instrument->connectTo(*m_form));
    m_messages.clear();
}

QList<QWidget*> TestGoNg::lockedWhileRunning() const
{
    TForm_Main& f = *m_form;
    return {f.Panel_ScanVoltageCommandPanel, f.Panel_RunProgramPanel, f.TeThemeGroupBox_ToolBar, f.TeThemeButton_GoNGRun,
        f.TeThemeButton_ReportOperation, f.TeThemeGroupBoxFastKey, f.iKnob_Voltage, f.iKnob_Current, f.TeThemeGroupBoxCtrl,
        f.TeThemeGroupBox_SetValue};
}

// Run empties the measured and verdict columns and queues row 1's setting and nothing
// else, locks what must not change during the run and leaves the grid, its menu, the
// unit box and the name box usable. The instrument answers nothing during the run: the
// tick after the last step unlocks everything and records the rows without a reading
// or a verdict, the run as incomplete, and says so once, naming the name and the rows.
void TestGoNg::runWithoutReadingsIsIncomplete()
{
    TForm_Main& f = *m_form;
    f.show();
    connectQuietInstrument();
    setRows({{"1.5", "0.14", "0.15", "0.05", "0.3", "Pass"}, {"2", "0.2", "0.15", "0.05", "0.3", "NoPass"}});
    f.state().CommandQueue.clear();
    f.TeThemeButton_GoNGRun->click();
    QCOMPARE(f.state().CommandQueue, QList<QByteArray>{VoltCommand(1.5)});
    for (int r = 1; r <= 2; ++r)
        for (int c : {2, 6})
            QCOMPARE(f.TeThemeStringGridGoNg->cell(c, r), QString());
    QVERIFY(f.state().GoNgActive);
    QVERIFY(f.state().SequenceActive);
    QVERIFY(f.Timer_RunGoNG->isActive());
    QCOMPARE(f.TeThemeStringGridGoNg->currentGridRow(), 1);
    for (QWidget* w : lockedWhileRunning())
        QVERIFY2(!w->isEnabled(), qPrintable(w->objectName()));
    QVERIFY(f.TeThemeButton_GoNGStop->isEnabled());
    for (QWidget* w : std::initializer_list<QWidget*>{f.TeThemeStringGridGoNg, f.ComboBox_GoNGTimeUnits, f.TeThemeEdit2})
        QVERIFY2(w->isEnabled(), qPrintable(w->objectName()));
    for (QAction* a : {f.MenuItemGoNgAppend, f.MenuItemGoNgInsert, f.MenuItemGoNgDelete})
        QVERIFY(a->isEnabled());
    // The output is off: the status bar says so for the run's length.
    QCOMPARE(f.statusPanelText(1), QStringLiteral("Output is off: the readings will show no load current"));

    // The recorder name is read when the run ends, not at Run.
    f.TeThemeEdit2->setText(QStringLiteral("Line3"));
    QTRY_COMPARE_WITH_TIMEOUT(f.TeThemeStringGridGoNg->currentGridRow(), 2, 5000);
    QCOMPARE(f.state().CommandQueue.last(), VoltCommand(2));
    QTRY_VERIFY_WITH_TIMEOUT(!f.state().SequenceActive, 5000);
    QVERIFY(!f.state().GoNgActive);
    for (QWidget* w : lockedWhileRunning())
        QVERIFY2(w->isEnabled(), qPrintable(w->objectName()));
    QVERIFY(!f.TeThemeButton_GoNGStop->isEnabled());
    QVERIFY(f.statusPanelText(1) != QStringLiteral("Output is off: the readings will show no load current"));

    QCOMPARE(m_messages.size(), 1);
    const QString& message = m_messages.first();
    QVERIFY2(message.contains(QStringLiteral("\"Line3\" is incomplete")) && message.contains(QStringLiteral("rows 1, 2"))
            && message.contains(QStringLiteral("stopped answering")) && message.contains(dbFile(QStringLiteral("Line3.db"))),
        qPrintable(message));
    QCOMPARE(entries(m_folder->file(QStringLiteral("Db"))), QStringList{QStringLiteral("Line3.db")});
    QCOMPARE(clientRows(dbFile(QStringLiteral("Line3.db"))),
        (QList<Row>{{"1.5", "", "0.15", "0.05", ""}, {"2", "", "0.15", "0.05", ""}}));
    const QStringList run = clientRun(dbFile(QStringLiteral("Line3.db")));
    QCOMPARE(run.size(), 6);
    QCOMPARE(run.mid(2), (QStringList{f.state().portName(), "KELVANE,L3250-SIM,0001,1.0", "2", "Incomplete"}));

    // Report Operation shows the record folder's tables.
    f.TeThemeButton_ReportOperation->click();
    QCOMPARE(m_tablesShown, QStringList{m_folder->file(QStringLiteral("Db"))});
}

// Stop during the last step ends the run at once and records nothing; Report Operation
// then makes the record folder when it is missing and shows it.
void TestGoNg::stopRecordsNothing()
{
    TForm_Main& f = *m_form;
    f.show();
    connectQuietInstrument();
    setRows({{"1", "0.1", "1", "0", "0.3", "Pass"}});
    QSignalSpy ended(&f.goNgTest(), &StepSequencer::runEnded);
    f.TeThemeButton_GoNGRun->click();
    QVERIFY(f.state().GoNgActive);
    f.TeThemeButton_ReportOperation->click(); // disabled while running
    QVERIFY(m_tablesShown.isEmpty());
    f.TeThemeButton_GoNGStop->click();
    QCOMPARE(ended.size(), 1);
    QCOMPARE(ended.first().first().toBool(), false);
    QVERIFY(!f.Timer_RunGoNG->isActive());
    QVERIFY(!f.state().GoNgActive);
    QVERIFY(f.TeThemeButton_GoNGRun->isEnabled());
    QVERIFY(!QFileInfo::exists(m_folder->file(QStringLiteral("Db"))));
    QVERIFY(m_messages.isEmpty());

    f.TeThemeButton_ReportOperation->click();
    QVERIFY(QFileInfo(m_folder->file(QStringLiteral("Db"))).isDir());
    QCOMPARE(m_tablesShown, QStringList{m_folder->file(QStringLiteral("Db"))});
    QCOMPARE(entries(m_folder->file(QStringLiteral("Db"))), QStringList());
}

// The step times are read in the GO/NG page's own unit, not the list program's.
void TestGoNg::timeUnitIsTheTestsOwn()
{
    TForm_Main& f = *m_form;
    f.show();
    connectQuietInstrument();
    setRows({{"1", "", "1", "0", "0.01", ""}});
    f.ComboBox_ProgramTimeUnits->setCurrentIndex(0);
    f.ComboBox_GoNGTimeUnits->setCurrentIndex(1); // minutes
    f.TeThemeButton_GoNGRun->click();
    QVERIFY(f.state().GoNgActive);
    QCOMPARE(f.Timer_RunGoNG->interval(), 600u); // 0.01 min
    f.TeThemeButton_GoNGStop->click();
}

void TestGoNg::refusedRecorderName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("named");
    QTest::newRow("empty") << "" << "empty";
    QTest::newRow("slash") << "line/3" << "\"/\"";
    QTest::newRow("backslash") << "line\\3" << "\"\\\"";
    QTest::newRow("dot dot") << ".." << "not a file name";
    QTest::newRow("tab") << "line\t3" << "control character";
    QTest::newRow("too long") << QString(300, QLatin1Char('n')) << "too long";
    QTest::newRow("journal") << "GoNG.db-journal" << "side file of the table \"GoNG.db\"";
    QTest::newRow("wal") << "Bench.DB-WAL" << "side file of the table \"Bench.DB\"";
    QTest::newRow("shm") << "x.db-shm" << "side file of the table \"x.db\"";
}

// A recorder name that cannot be recorded is refused at Run: one message saying why,
// nothing queued, the test idle, nothing locked.
void TestGoNg::refusedRecorderName()
{
    QFETCH(QString, name);
    QFETCH(QString, named);
    TForm_Main& f = *m_form;
    f.TeThemeEdit2->setText(name);
    const QList<QByteArray> queued = f.state().CommandQueue;
    f.TeThemeButton_GoNGRun->click();
    QCOMPARE(m_messages.size(), 1);
    QVERIFY2(m_messages.first().contains(named), qPrintable(m_messages.first()));
    QCOMPARE(f.state().CommandQueue, queued);
    QVERIFY(!f.state().GoNgActive);
    QVERIFY(!f.state().SequenceActive);
    QVERIFY(!f.Timer_RunGoNG->isActive());
    QVERIFY(!f.TeThemeButton_GoNGStop->isEnabled());
    for (QWidget* w : lockedWhileRunning())
        QVERIFY2(w->isEnabled(), qPrintable(w->objectName()));
    // Only the endings: a name that merely holds the word is a name like any other.
    QVERIFY(RecordFolder::recorderNameProblem(QStringLiteral("journal.db")).isEmpty());
}

void TestGoNg::tableThatCannotRun_data()
{
    QTest::addColumn<QList<QStringList>>("rows");
    QTest::addColumn<QString>("named");
    QTest::newRow("time") << QList<QStringList>{{"1", "", "1", "0", "1", ""}, {"2", "", "1", "0", "", ""}} << "step 2";
    QTest::newRow("empty limit") << QList<QStringList>{{"1", "", "1", "0", "1", ""}, {"2", "", "", "0", "1", ""}}
                                 << "column 3 of row 2";
    // Texts typing cannot make but a settings or parameter file can hold.
    QTest::newRow("letters") << QList<QStringList>{{"1", "", "1", "=abc", "1", ""}} << "\"abc\" in column 4 of row 1";
    QTest::newRow("two points") << QList<QStringList>{{"1", "", "=1.2.3", "0", "1", ""}} << "\"1.2.3\" in column 3 of row 1";
}

// A table that cannot run is refused at Run: a message naming the step (and for a limit
// that is no number, the row and column), nothing queued, nothing locked, nothing cleared.
void TestGoNg::tableThatCannotRun()
{
    QFETCH(QList<QStringList>, rows);
    QFETCH(QString, named);
    TForm_Main& f = *m_form;
    f.show();
    connectQuietInstrument();
    rows.first()[1] = QStringLiteral("0.5");
    setRows(rows);
    for (int r = 0; r < rows.size(); ++r) {
        GoNgStep& step = f.state().GoNgSteps[std::size_t(r)];
        if (rows[r][2].startsWith(QLatin1Char('=')))
            setStepFieldText(step.MaxText, sizeof step.MaxText, rows[r][2].mid(1));
        if (rows[r][3].startsWith(QLatin1Char('=')))
            setStepFieldText(step.MinText, sizeof step.MinText, rows[r][3].mid(1));
    }
    f.goNgSteps().reload();
    f.goNgSteps().setResult(1, QStringLiteral("0.5"), QString());
    const QList<QByteArray> queued = f.state().CommandQueue;
    f.TeThemeButton_GoNGRun->click();
    QCOMPARE(m_messages.size(), 1);
    QVERIFY2(m_messages.first().contains(named), qPrintable(m_messages.first()));
    QCOMPARE(f.state().CommandQueue, queued);
    QCOMPARE(f.TeThemeStringGridGoNg->cell(2, 1), QStringLiteral("0.5"));
    QVERIFY(!f.state().GoNgActive);
    QVERIFY(!f.TeThemeButton_GoNGStop->isEnabled());
    for (QWidget* w : lockedWhileRunning())
        QVERIFY2(w->isEnabled(), qPrintable(w->objectName()));
}

void TestGoNg::noInstrumentNoRun_data()
{
    QTest::addColumn<QString>("sequence");
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("why");
    for (const char* sequence : {"scan", "list", "GO/NG"}) {
        QTest::addRow("%s, port not open", sequence) << sequence << "closed" << "the port is not open";
        QTest::addRow("%s, not identified", sequence) << sequence << "unidentified" << "identification";
        QTest::addRow("%s, silent", sequence) << sequence << "silent" << "timed out";
    }
}

// No sequence starts while no instrument answers: one message naming the port and why,
// nothing queued, Stop disabled, no readout moved, and the old record untouched.
void TestGoNg::noInstrumentNoRun()
{
    QFETCH(QString, sequence);
    QFETCH(QString, link);
    QFETCH(QString, why);
    TForm_Main& f = *m_form;
    f.show();
    PtyPair pty;
    QString port = QStringLiteral("ttyNOPE9");
    if (link == QLatin1String("unidentified")) {
        port = pty.slavePath().size() <= 11 ? pty.slavePath() : QDir(QStringLiteral("/dev")).relativeFilePath(pty.slavePath());
        f.state().setPortName(port);
        f.link().OpenLink();
        QCOMPARE(pty.readLine(10000), QByteArray("*IDN?\n"));
    } else if (link == QLatin1String("silent")) {
        connectQuietInstrument();
        port = f.state().portName();
        f.link().Timer_OverTimeTimer(); // the reply to the line in flight timed out
    } else {
        f.state().setPortName(port);
        f.link().OpenLink();
    }
    m_messages.clear();

    QVERIFY(QDir(m_folder->path()).mkdir(QStringLiteral("Db")));
    QFile old(dbFile(QStringLiteral("GoNG.db")));
    QVERIFY(GoNgStore::StoreGoNGResults(m_folder->path(), QStringLiteral("GoNG"), {{"1", "0.1", "1", "0", "Pass"}}).ok());
    QVERIFY(old.open(QIODevice::ReadOnly));
    const QByteArray oldBytes = old.readAll();
    old.close();
    setRows({{"1", "0.1", "1", "0", "0.3", "Pass"}});
    f.iAnalogOutput_ScanVoltDelay->setValue(0.3);

    const QList<QByteArray> queued = f.state().CommandQueue;
    const double setup = f.iSevenSegmentAnalog_SteupVoltage->value();
    QPushButton* run = sequence == QLatin1String("scan") ? f.TeThemeButton_VoltScanRun
        : sequence == QLatin1String("list")              ? f.TeThemeButton_RunPorgramRun
                                                         : f.TeThemeButton_GoNGRun;
    run->click();
    QCOMPARE(m_messages.size(), 1);
    QVERIFY2(m_messages.first().contains(port) && m_messages.first().contains(why), qPrintable(m_messages.first()));
    QCOMPARE(f.state().CommandQueue, queued);
    QVERIFY(!f.state().SequenceActive);
    for (QPushButton* stop : {f.TeThemeButton_VoltScanStop, f.TeThemeButton_RunProgramStop, f.TeThemeButton_GoNGStop})
        QVERIFY(!stop->isEnabled());
    QVERIFY(run->isEnabled());
    QCOMPARE(f.iSevenSegmentAnalog_SteupVoltage->value(), setup);
    QCOMPARE(f.TeThemeStringGridGoNg->cell(6, 1), QStringLiteral("Pass"));
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), oldBytes);
}

// A store that fails (here: a foreign file under the name) says which file and why and
// how to go on; the file stays as it was. The run is kept as it ended: Enter in the
// recorder-name box records that copy, not the grid edited since, under the new name,
// and says where.
void TestGoNg::failedStoreKeepsTheResults()
{
    TForm_Main& f = *m_form;
    f.show();
    connectQuietInstrument();
    QVERIFY(QDir(m_folder->path()).mkdir(QStringLiteral("Db")));
    QFile foreign(dbFile(QStringLiteral("GoNG.db")));
    QVERIFY(foreign.open(QIODevice::WriteOnly));
    foreign.write("Setting,Real\n1,0.5\n");
    foreign.close();

    setRows({{"1", "", "0.15", "0.05", "0.1", ""}, {"3", "", "0.35", "0.25", "0.1", ""}});
    f.TeThemeButton_GoNGRun->click();
    QTRY_VERIFY_WITH_TIMEOUT(!f.state().SequenceActive, 5000);
    QCOMPARE(m_messages.size(), 1);
    const QString message = m_messages.first();
    QVERIFY2(message.contains(foreign.fileName()) && message.contains(QStringLiteral("not a record table"))
            && message.contains(QStringLiteral("press Enter")),
        qPrintable(message));
    QVERIFY(foreign.open(QIODevice::ReadOnly));
    QCOMPARE(foreign.readAll(), QByteArray("Setting,Real\n1,0.5\n"));
    foreign.close();

    // Edits after the run do not reach its record.
    f.TeThemeStringGridGoNg->setCell(1, 1, QStringLiteral("9"));
    f.goNgSteps().setResult(2, QStringLiteral("0.3"), QStringLiteral("Pass"));
    f.TeThemeEdit2->setText(QStringLiteral("Batch 7"));
    QTest::keyClick(f.TeThemeEdit2, Qt::Key_Return);
    QCOMPARE(m_messages.size(), 2);
    QVERIFY2(m_messages.last().contains(dbFile(QStringLiteral("Batch 7.db"))), qPrintable(m_messages.last()));
    QCOMPARE(clientRows(dbFile(QStringLiteral("Batch 7.db"))),
        (QList<Row>{{"1", "", "0.15", "0.05", ""}, {"3", "", "0.35", "0.25", ""}}));
    // Recorded once: Enter again (or in an idle box) records nothing more.
    QVERIFY(QFile::remove(dbFile(QStringLiteral("Batch 7.db"))));
    QTest::keyClick(f.TeThemeEdit2, Qt::Key_Return);
    QVERIFY(!QFileInfo::exists(dbFile(QStringLiteral("Batch 7.db"))));
}

void TestGoNg::againstSimulatedSupply_data()
{
    QTest::addColumn<QString>("disturbance");
    QTest::addColumn<QString>("stepTime");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QStringList>("said"); // in the one message; none when empty
    QTest::newRow("complete") << "" << "1" << "NoPass" << QStringList();
    QTest::newRow("silent from row 2") << "pause" << "1.5" << "Incomplete"
                                       << QStringList{"\"GoNG\" is incomplete", "row 3:", "stopped answering during row 2"};
    QTest::newRow("terminal closed") << "kill" << "1.5" << "Incomplete"
                                     << QStringList{"stopped working", "\"GoNG\" is incomplete", "row 3:", "recorded as incomplete"};
    QTest::newRow("shorter than a cycle") << "" << "0.005" << "Incomplete"
                                          << QStringList{"\"GoNG\" is incomplete", "s is shorter than one polling cycle"};
    QTest::newRow("two cycles") << "" << "0.3" << "" << QStringList();
}

// The real serial path: three steps on the supply's 10-ohm load, whose limits pass, fail
// and pass. Every graded row carries its own setting's current; rows the run did not
// measure are recorded without a reading and verdict, the run table saying so, and one
// message at the end says which rows and why.
void TestGoNg::againstSimulatedSupply()
{
    QFETCH(QString, disturbance);
    QFETCH(QString, stepTime);
    QFETCH(QString, outcome);
    QFETCH(QStringList, said);
    QTemporaryDir logDir;
    SimProcess sim(logDir.filePath(QStringLiteral("sim.log")));
    const QString device = sim.device();
    QVERIFY2(device.startsWith(QLatin1Char('/')), qPrintable(device));
    if (device.size() > 11 && !device.startsWith(QLatin1String("/dev/")))
        QSKIP("the terminal's path is longer than a port name can be");

    m_form.reset();
    m_folder->writeConfig(device);
    m_form = std::make_unique<TForm_Main>(m_folder->path());
    TForm_Main& f = *m_form;
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    QTRY_VERIFY_WITH_TIMEOUT(f.link().isAnswering() && f.iKnob_Voltage->isEnabled(), 15000);
    f.link().append(CurrCommand(1));
    f.link().append(VoltCommand(0.5));
    f.link().append(OutputCommand(true));
    QTRY_VERIFY_WITH_TIMEOUT(qAbs(f.iSevenSegmentAnalog_PresentCurrent->value() - 0.05) < 0.001, 10000);
    m_messages.clear();

    // 0.1 A within 0.05..0.15, 0.2 A above 0.15, 0.3 A within 0.25..0.35; the cells
    // hold an earlier run's texts, which Run empties.
    setRows({{"1", "old", "0.15", "0.05", stepTime, "Pass"}, {"2", "old", "0.15", "0.05", stepTime, "Pass"},
        {"3", "old", "0.35", "0.25", stepTime, "Pass"}});
    f.TeThemeButton_GoNGRun->click();
    QVERIFY(f.state().GoNgActive);
    if (!disturbance.isEmpty()) {
        // Row 2 has its own reading; the supply falls silent (or away) before row 3.
        QTRY_VERIFY_WITH_TIMEOUT(!f.TeThemeStringGridGoNg->cell(6, 2).isEmpty(), 10000);
        if (disturbance == QLatin1String("pause"))
            sim.pause(true);
        else
            sim.kill();
    }
    QTRY_VERIFY_WITH_TIMEOUT(!f.state().SequenceActive, 15000);
    // A silent supply is found out when the run ends, not after the link's time-out.
    if (disturbance == QLatin1String("pause"))
        QVERIFY(f.link().isAnswering());
    if (said.isEmpty() && outcome.isEmpty()) {
        // About two cycles a step: on a loaded machine a cycle may outlast a step, and then
        // the run may only say so, never grade a row with another row's reading (below).
        for (const QString& message : std::as_const(m_messages))
            QVERIFY2(message.contains(QStringLiteral("shorter than one polling cycle")), qPrintable(message));
    } else if (said.isEmpty()) {
        QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.join(QLatin1Char('\n'))));
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(m_messages.size(), 1, 5000);
        for (const QString& words : said)
            QVERIFY2(m_messages.first().contains(words), qPrintable(m_messages.first()));
    }

    const QStringList verdicts{"Pass", "NoPass", "Pass"};
    const QList<Row> stored = clientRows(dbFile(QStringLiteral("GoNG.db")));
    QCOMPARE(stored.size(), 3);
    int graded = 0;
    for (int r = 1; r <= 3; ++r) {
        const Row& row = stored[r - 1];
        QCOMPARE(row.value(0), QString::number(r));
        QCOMPARE(f.TeThemeStringGridGoNg->cell(2, r), row.value(1));
        QCOMPARE(f.TeThemeStringGridGoNg->cell(6, r), row.value(4));
        if (row.value(1).isEmpty()) {
            QCOMPARE(row.value(4), QString());
            continue;
        }
        ++graded;
        // The row's own setting's current, never the step before's (0.1 A off); a reading
        // taken while the supply still slews to it may be a little short of it.
        QVERIFY2(qAbs(ReadNumber(row.value(1)) - 0.1 * r) < 0.02, qPrintable(row.join(QLatin1Char(' '))));
        QCOMPARE(row.value(4), verdicts[r - 1]);
    }
    const QStringList run = clientRun(dbFile(QStringLiteral("GoNG.db")));
    QCOMPARE(run.size(), 6);
    QVERIFY2(run[0].startsWith(QDate::currentDate().toString(Qt::ISODate) + QLatin1Char('T')), qPrintable(run[0]));
    QVERIFY(run[0] <= run[1]);
    QCOMPARE(run[2], device);
    QVERIFY2(run[3].startsWith(QStringLiteral("KELVANE,")), qPrintable(run[3]));
    QCOMPARE(run[4], QStringLiteral("3"));
    if (outcome.isEmpty()) // about two cycles a step: every row it measured is its own
        QCOMPARE(run[5], graded == 3 ? QStringLiteral("NoPass") : QStringLiteral("Incomplete"));
    else
        QCOMPARE(run[5], outcome);
    if (outcome == QLatin1String("NoPass"))
        QCOMPARE(graded, 3);
    // After the run readings no longer touch the grid.
    if (disturbance.isEmpty()) {
        const QString last = f.TeThemeStringGridGoNg->cell(2, 3);
        f.link().append(VoltCommand(1));
        QTRY_VERIFY_WITH_TIMEOUT(qAbs(f.iSevenSegmentAnalog_PresentCurrent->value() - 0.1) < 0.001, 10000);
        QCOMPARE(f.TeThemeStringGridGoNg->cell(2, 3), last);
    }
    f.close();
}

QTEST_MAIN(TestGoNg)
#include "tst_gong.moc"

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
#include "sequencers/StepTimer.h"
#include "support/ProgramFolder.h"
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
        m_folder.reset();
    }

    void completedRunIsRecorded();
    void stopRecordsNothing();
    void refusedRecorderName_data();
    void refusedRecorderName();
    void tableThatCannotRun();
    void failedStoreKeepsTheResults();
    void againstSimulatedSupply();

private:
    // Rows of setting, measured, max, min, time, verdict (grid columns 1 to 6).
    void setRows(const QList<QStringList>& rows);
    QString dbFile(const QString& name) const { return m_folder->file(QStringLiteral("Db/") + name); }
    // What the other sequencers, the tool bar and the front panel allow now.
    QList<QWidget*> lockedWhileRunning() const;

    std::unique_ptr<ProgramFolder> m_folder;
    std::unique_ptr<TForm_Main> m_form;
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

QList<QWidget*> TestGoNg::lockedWhileRunning() const
{
    TForm_Main& f = *m_form;
    return {f.Panel_ScanVoltageCommandPanel, f.Panel_RunProgramPanel, f.TeThemeGroupBox_ToolBar, f.TeThemeButton_GoNGRun,
        f.TeThemeButton_ReportOperation, f.TeThemeGroupBoxFastKey, f.iKnob_Voltage, f.iKnob_Current, f.TeThemeGroupBoxCtrl,
        f.TeThemeGroupBox_SetValue};
}

// Run queues row 1's setting and nothing else, locks what must not change during the run
// and leaves the grid, its menu, the unit box and the name box usable. The tick after
// the last step unlocks everything and records the grid under the name in the box then.
void TestGoNg::completedRunIsRecorded()
{
    TForm_Main& f = *m_form;
    setRows({{"1.5", "0.14", "0.15", "0.05", "0.3", "Pass"}, {"2", "0.2", "0.15", "0.05", "0.3", "NoPass"}});
    f.state().CommandQueue.clear();
    f.TeThemeButton_GoNGRun->click();
    QCOMPARE(f.state().CommandQueue, QList<QByteArray>{VoltCommand(1.5)});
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

    // The recorder name is read when the run ends, not at Run.
    f.TeThemeEdit2->setText(QStringLiteral("Line3"));
    QTRY_COMPARE_WITH_TIMEOUT(f.TeThemeStringGridGoNg->currentGridRow(), 2, 5000);
    QCOMPARE(f.state().CommandQueue.last(), VoltCommand(2));
    QTRY_VERIFY_WITH_TIMEOUT(!f.state().SequenceActive, 5000);
    QVERIFY(!f.state().GoNgActive);
    for (QWidget* w : lockedWhileRunning())
        QVERIFY2(w->isEnabled(), qPrintable(w->objectName()));
    QVERIFY(!f.TeThemeButton_GoNGStop->isEnabled());

    QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.join(QLatin1Char('\n'))));
    QCOMPARE(entries(m_folder->file(QStringLiteral("Db"))), QStringList{QStringLiteral("Line3.db")});
    QCOMPARE(clientRows(dbFile(QStringLiteral("Line3.db"))),
        (QList<Row>{{"1.5", "0.14", "0.15", "0.05", "Pass"}, {"2", "0.2", "0.15", "0.05", "NoPass"}}));

    // Report Operation shows the record folder's tables.
    f.TeThemeButton_ReportOperation->click();
    QCOMPARE(m_tablesShown, QStringList{m_folder->file(QStringLiteral("Db"))});
}

// Stop during the last step records nothing; Report Operation then makes the record
// folder when it is missing and shows it.
void TestGoNg::stopRecordsNothing()
{
    TForm_Main& f = *m_form;
    setRows({{"1", "0.1", "1", "0", "0.3", "Pass"}});
    f.TeThemeButton_GoNGRun->click();
    QVERIFY(f.state().GoNgActive);
    f.TeThemeButton_ReportOperation->click(); // disabled while running
    QVERIFY(m_tablesShown.isEmpty());
    f.TeThemeButton_GoNGStop->click();
    QVERIFY(!f.state().GoNgActive);
    QVERIFY(f.TeThemeButton_GoNGRun->isEnabled());
    QTest::qWait(600);
    QVERIFY(!QFileInfo::exists(m_folder->file(QStringLiteral("Db"))));
    QVERIFY(m_messages.isEmpty());

    f.TeThemeButton_ReportOperation->click();
    QVERIFY(QFileInfo(m_folder->file(QStringLiteral("Db"))).isDir());
    QCOMPARE(m_tablesShown, QStringList{m_folder->file(QStringLiteral("Db"))});
    QCOMPARE(entries(m_folder->file(QStringLiteral("Db"))), QStringList());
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
}

// A table whose step time does not convert is refused at Run as the list program refuses
// one: a message naming the step, nothing queued, nothing locked.
void TestGoNg::tableThatCannotRun()
{
    TForm_Main& f = *m_form;
    setRows({{"1", "", "1", "0", "1", ""}, {"2", "", "1", "0", "", ""}});
    const QList<QByteArray> queued = f.state().CommandQueue;
    f.TeThemeButton_GoNGRun->click();
    QCOMPARE(m_messages.size(), 1);
    QVERIFY2(m_messages.first().contains(QStringLiteral("step 2")), qPrintable(m_messages.first()));
    QCOMPARE(f.state().CommandQueue, queued);
    QVERIFY(!f.state().GoNgActive);
    QVERIFY(!f.TeThemeButton_GoNGStop->isEnabled());
    for (QWidget* w : lockedWhileRunning())
        QVERIFY2(w->isEnabled(), qPrintable(w->objectName()));
}

// A store that fails (here: a foreign file under the name) says which file and why and
// how to go on; the file stays as it was, the results stay in the grid, and Enter in the
// recorder-name box records them under the new name there.
void TestGoNg::failedStoreKeepsTheResults()
{
    TForm_Main& f = *m_form;
    QVERIFY(QDir(m_folder->path()).mkdir(QStringLiteral("Db")));
    QFile foreign(dbFile(QStringLiteral("GoNG.db")));
    QVERIFY(foreign.open(QIODevice::WriteOnly));
    foreign.write("Setting,Real\n1,0.5\n");
    foreign.close();

    const QList<QStringList> rows{{"1", "0.14", "0.15", "0.05", "0.1", "Pass"}, {"3", "0.31", "0.35", "0.25", "0.1", "Pass"}};
    setRows(rows);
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
    for (int r = 1; r <= 2; ++r)
        for (int c = 1; c <= 6; ++c)
            QCOMPARE(f.TeThemeStringGridGoNg->cell(c, r), rows[r - 1][c - 1]);

    f.TeThemeEdit2->setText(QStringLiteral("Batch 7"));
    QTest::keyClick(f.TeThemeEdit2, Qt::Key_Return);
    QCOMPARE(m_messages.size(), 1);
    QCOMPARE(clientRows(dbFile(QStringLiteral("Batch 7.db"))),
        (QList<Row>{{"1", "0.14", "0.15", "0.05", "Pass"}, {"3", "0.31", "0.35", "0.25", "Pass"}}));
    // Recorded once: Enter again (or in an idle box) records nothing more.
    QVERIFY(QFile::remove(dbFile(QStringLiteral("Batch 7.db"))));
    QTest::keyClick(f.TeThemeEdit2, Qt::Key_Return);
    QVERIFY(!QFileInfo::exists(dbFile(QStringLiteral("Batch 7.db"))));
}

// The real serial path: three steps on a 10-ohm load whose limits pass, fail and pass;
// each row is graded from the supply's own readings and the table recorded.
void TestGoNg::againstSimulatedSupply()
{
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
    QTRY_VERIFY_WITH_TIMEOUT(!f.state().LinkSuspended && f.iKnob_Voltage->isEnabled(), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(!f.state().CommandQueue.contains(QByteArrayLiteral("*IDN?\n")), 10000);
    f.link().append(CurrCommand(1));
    f.link().append(VoltCommand(0.5));
    f.link().append(OutputCommand(true));
    QTRY_VERIFY_WITH_TIMEOUT(qAbs(f.iSevenSegmentAnalog_PresentCurrent->value() - 0.05) < 0.001, 10000);

    // 0.1 A within 0.05..0.15, 0.2 A above 0.15, 0.3 A within 0.25..0.35; the cells
    // hold the previous run's texts, which the readings replace.
    setRows({{"1", "old", "0.15", "0.05", "1.5", "old"}, {"2", "old", "0.15", "0.05", "1.5", "old"},
        {"3", "old", "0.35", "0.25", "1.5", "old"}});
    f.TeThemeButton_GoNGRun->click();
    QVERIFY(f.state().GoNgActive);
    QTRY_VERIFY_WITH_TIMEOUT(!f.state().SequenceActive, 15000);
    QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.join(QLatin1Char('\n'))));

    const QStringList verdicts{"Pass", "NoPass", "Pass"};
    const QList<Row> stored = clientRows(dbFile(QStringLiteral("GoNG.db")));
    QCOMPARE(stored.size(), 3);
    for (int r = 1; r <= 3; ++r) {
        const Row& row = stored[r - 1];
        QCOMPARE(row.value(0), QString::number(r));
        QVERIFY2(qAbs(ReadNumber(row.value(1)) - 0.1 * r) < 0.002, qPrintable(row.join(QLatin1Char(' '))));
        QCOMPARE(row.value(4), verdicts[r - 1]);
        QCOMPARE(f.TeThemeStringGridGoNg->cell(2, r), row.value(1));
        QCOMPARE(f.TeThemeStringGridGoNg->cell(6, r), verdicts[r - 1]);
    }
    QCOMPARE(stored[1].value(2), QStringLiteral("0.15"));
    QCOMPARE(stored[2].value(3), QStringLiteral("0.25"));
    // After the run readings no longer touch the grid.
    const QString last = f.TeThemeStringGridGoNg->cell(2, 3);
    f.link().append(VoltCommand(1));
    QTRY_VERIFY_WITH_TIMEOUT(qAbs(f.iSevenSegmentAnalog_PresentCurrent->value() - 0.1) < 0.001, 10000);
    QCOMPARE(f.TeThemeStringGridGoNg->cell(2, 3), last);
    f.close();
}

QTEST_MAIN(TestGoNg)
#include "tst_gong.moc"

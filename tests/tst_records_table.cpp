// The GO/NG table window: which entries it lists, showing and editing a table, deleting
// one, refusing what is not a record table, and its buttons through closing and reopening.
#include "store/GoNgRecordFormat.h"
#include "store/GoNgStore.h"
#include "records/TForm_GoNGTable.h"
#include "support/DialogAnswerer.h"
#include "support/RecordTables.h"

#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QHeaderView>
#include <QMessageBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Collects the combo box's item texts in their shown order, so the tests can compare both which
// tables are listed and the order they are listed in.
QStringList listed(const TForm_GoNGTable& form)
{
    QStringList items;
    for (int i = 0; i < form.TeThemeComboBox1->count(); ++i)
        items << form.TeThemeComboBox1->itemText(i);
    return items;
}

// A failed open records a test failure but returns only from this helper, so the calling test goes
// on with a missing file.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Makes root obey file permissions while it lives (this thread only), so a read-only
// folder refuses a deletion as it would for any user.
class FilePermissionsEnforced {
public:
    // For a non-root effective user the kernel already applies file permissions, so nothing is
    // changed and ok() is true. For root, the current capability sets are saved and only the
    // effective override bits are cleared. If capget or capset fails, m_ok stays false and the
    // caller can skip.
    FilePermissionsEnforced()
    {
        if (::geteuid() != 0) {
            m_ok = true;
            return;
        }
        // With a version 3 header, capget fills both 32-bit data words of m_saved.
        if (::syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        __user_cap_data_struct reduced[2];
        // Starting from a copy leaves the permitted and inheritable sets untouched. Because
        // permitted still holds the dropped bits, the destructor can raise them again.
        std::memcpy(reduced, m_saved, sizeof reduced);
        // All three capabilities have numbers below 32, so they sit in the first data word; the
        // second word is left as saved.
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
        // m_dropped records that capset succeeded, so only then does the destructor restore the
        // saved sets.
        m_ok = m_dropped = ::syscall(SYS_capset, &m_header, reduced) == 0;
    }
    // Puts the saved effective set back, giving root its override capabilities again once the
    // guarded block ends.
    ~FilePermissionsEnforced()
    {
        if (m_dropped)
            ::syscall(SYS_capset, &m_header, m_saved);
    }
    bool ok() const { return m_ok; }

private:
    // Version 3 expects two data structs. A pid of 0 addresses the calling thread, which is why
    // the effect is limited to this thread.
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    // Zero-initialised, and only written back when m_dropped is set.
    __user_cap_data_struct m_saved[2]{};
    bool m_ok = false;
    bool m_dropped = false;
};

} // namespace

class TestRecordsTable : public QObject {
    Q_OBJECT
private slots:
    // The rows column is compared with the combo's maxVisibleItems. The data pairs 0 entries with
    // 0, 3 with 3, and 7 listed entries with 4. In the second row, "readme.txt" and the folder
    // "Db" are left out. Natural order puts "GoNG2.db" before "GoNG10.db".
    void listing_data()
    {
        QTest::addColumn<QStringList>("entries"); // a trailing "/" makes a folder
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<int>("rows");
        QTest::newRow("empty folder") << QStringList{} << QStringList{} << 0;
        QTest::newRow("names holding .DB in any case, folders and hidden entries, natural order")
            << QStringList{"GoNG10.db", "GoNG.db", "notes.dbf", "GoNGReport.frf", "x.db/", ".hidden.DB", "readme.txt",
                           "GoNG2.db", "my.dbx", "Db/"}
            << QStringList{".hidden.DB", "GoNG.db", "GoNG2.db", "GoNG10.db", "my.dbx", "notes.dbf", "x.db"} << 4;
        QTest::newRow("three tables show three rows") << QStringList{"c.db", "a.db", "b.DB"}
                                                       << QStringList{"a.db", "b.DB", "c.db"} << 3;
        // Letter case does not order: a byte-wise sort would put "C.db" first.
        QTest::newRow("letter case ignored") << QStringList{"b.db", "C.db", "a.DB"} << QStringList{"a.DB", "b.db", "C.db"} << 3;
    }
    // Builds the folder from the row's entries. An entry with a trailing slash becomes a directory
    // through chopped(1); any other entry becomes a one-byte file.
    void listing()
    {
        QFETCH(QStringList, entries);
        QFETCH(QStringList, expected);
        QFETCH(int, rows);
        QTemporaryDir dir;
        for (const QString& entry : entries) {
            if (entry.endsWith(u'/'))
                QVERIFY(QDir(dir.path()).mkdir(entry.chopped(1)));
            else
                writeFile(dir.filePath(entry), "x");
        }
        TForm_GoNGTable form;
        form.setRecordFolder(dir.path());
        form.RefreshTableList();
        QCOMPARE(listed(form), expected);
        QCOMPARE(form.TeThemeComboBox1->maxVisibleItems(), rows);
        // An empty list leaves no current item, and expected.value(0) then yields an empty string,
        // which matches currentText().
        QCOMPARE(form.TeThemeComboBox1->currentIndex(), expected.isEmpty() ? -1 : 0);
        QCOMPARE(form.TeThemeComboBox1->currentText(), expected.value(0));
        // TeThemeButton6 and TeThemeButton7 are only enabled while some entry is listed.
        // TeThemeButton2 stays off until a table has been shown, while TeThemeButton1 and
        // TeThemeButton5 are on regardless.
        QCOMPARE(form.TeThemeButton6->isEnabled(), !expected.isEmpty());
        QCOMPARE(form.TeThemeButton7->isEnabled(), !expected.isEmpty());
        QVERIFY(!form.TeThemeButton2->isEnabled());
        QVERIFY(form.TeThemeButton1->isEnabled());
        QVERIFY(form.TeThemeButton5->isEnabled());
    }

    void displayShowsEveryRecordInTableOrder()
    {
        QTemporaryDir dir;
        // Three hundred rows make the grid's model read the table in more than one batch, so a
        // model that stopped after its first batch would fail the comparisons below.
        const QList<QStringList> records = sampleRecords(300); // more than one fetch of the model
        writeRecordTable(dir.filePath("GoNG.db"), records);
        TForm_GoNGTable form;
        form.setRecordFolder(dir.path());
        form.RefreshTableList();
        DialogAnswerer answerer;
        form.TeThemeButton6->click();
        // No message box may appear when a valid table is displayed.
        QVERIFY(answerer.seen.isEmpty());
        QVERIFY(form.TeThemeButton2->isEnabled());
        const ReportData data = form.reportData();
        QCOMPARE(data.fields, GoNgRecordFormat::FieldNames);
        // The report rows must match the written records exactly and in file order.
        QCOMPARE(data.rows, records);
        QAbstractItemModel* model = form.DBGrid1->model();
        QVERIFY(model);
        QCOMPARE(model->columnCount(), 5);
        QCOMPARE(model->headerData(4, Qt::Horizontal).toString(), QStringLiteral("Pass"));
        // Spot-checks one grid cell against the source, e.g. row 2 of column 4 ("Pass") equals
        // records[2][4].
        QCOMPARE(model->index(2, 4).data().toString(), records[2][4]);
    }

    // Typing is held to the field size, text set any other way is cut, and an edit reaches
    // only the record edited even when another record holds the same values.
    void editsAreSavedCutToTheFieldToTheRecordEdited()
    {
        QTemporaryDir dir;
        // Two identical records mean an edit matched by cell values could land on row 0. Checking
        // that stored[0] is unchanged proves the edit reached row 1 only.
        const QStringList same{"1.000", "0.100", "0.200", "0.000", "Pass"};
        writeRecordTable(dir.filePath("GoNG.db"), {same, same, {"2.000", "0.1", "0.2", "0", "NoPass"}});
        TForm_GoNGTable form;
        form.setRecordFolder(dir.path());
        form.RefreshTableList();
        form.TeThemeButton6->click();
        form.show();

        const QModelIndex cell = form.DBGrid1->model()->index(1, 1);
        form.DBGrid1->setCurrentIndex(cell);
        // Read-only until Edit is pressed.
        form.DBGrid1->edit(cell);
        // Before Edit is pressed, asking the view to edit opens no line editor.
        QVERIFY(!form.DBGrid1->viewport()->findChild<QLineEdit*>());
        QVERIFY(form.TeThemeButtonEdit->isCheckable());
        form.TeThemeButtonEdit->click();
        form.DBGrid1->edit(cell);
        auto* editor = form.DBGrid1->viewport()->findChild<QLineEdit*>();
        QVERIFY(editor);
        QCOMPARE(editor->maxLength(), 20); // the editor's own limit, not only the model's cut
        editor->selectAll();
        // Of the 25 letters typed, the editor's maxLength of 20 keeps "ABCDEFGHIJKLMNOPQRST".
        QTest::keyClicks(editor, QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXY")); // 25 letters
        QTest::keyClick(editor, Qt::Key_Return);
        // The view commits a Return-closed editor from the event loop.
        QTRY_COMPARE(form.DBGrid1->model()->index(1, 1).data().toString(), QStringLiteral("ABCDEFGHIJKLMNOPQRST"));

        // setData bypasses the editor, so the cut here must come from the model: 25 characters
        // become "01234567890123456789".
        const QString longText = QStringLiteral("0123456789012345678901234");
        QVERIFY(form.DBGrid1->model()->setData(form.DBGrid1->model()->index(2, 4), longText));

        // Reads the table back from disk, so the checks see what was saved and not only what the
        // model holds.
        const QList<QStringList> stored = RecordFile(dir.filePath("GoNG.db")).rows();
        QCOMPARE(stored.size(), 3);
        QCOMPARE(stored[0], same);
        QCOMPARE(stored[1][1], QStringLiteral("ABCDEFGHIJKLMNOPQRST"));
        // The untouched column of the edited row keeps its stored value.
        QCOMPARE(stored[1][0], same[0]);
        QCOMPARE(stored[2][4], longText.left(20));
        QCOMPARE(form.DBGrid1->model()->index(1, 1).data().toString(), QStringLiteral("ABCDEFGHIJKLMNOPQRST"));
    }

    void displayRefusesWhatIsNotARecordTable_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes"); // empty name of bytes: a folder
        QTest::addColumn<bool>("folder");
        QTest::newRow("folder") << "x.db" << QByteArray() << true;
        QTest::newRow("foreign file") << "notes.dbf" << QByteArray("Name,Value\nA,1\n") << false;
        QTest::newRow("empty file") << "empty.db" << QByteArray() << false;
        QTest::newRow("database without the table") << "other.db" << QByteArray() << false;
    }
    // GoNG.db is written first, so there is always a valid table to show before and after the
    // refused one.
    void displayRefusesWhatIsNotARecordTable()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, folder);
        QTemporaryDir dir;
        writeRecordTable(dir.filePath("GoNG.db"), sampleRecords(3));
        const QString path = dir.filePath(name);
        if (folder)
            QVERIFY(QDir(dir.path()).mkdir(name));
        else if (name == u"other.db")
            RecordFile(path).query().exec(QStringLiteral("CREATE TABLE Parts (Id TEXT)"));
        else
            writeFile(path, bytes);
        // The bytes and the folder listing are captured beforehand, so a refused Display is shown
        // to leave the file unchanged and to create no side files.
        QByteArray before;
        if (!folder) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            before = file.readAll();
        }
        const QStringList filesBefore = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

        TForm_GoNGTable form;
        form.setRecordFolder(dir.path());
        form.RefreshTableList();
        form.TeThemeComboBox1->setCurrentText(QStringLiteral("GoNG.db"));
        form.TeThemeButton6->click(); // a good table first: a failed Display must not keep its Report
        QVERIFY(form.TeThemeButton2->isEnabled());
        form.TeThemeComboBox1->setCurrentText(name);
        DialogAnswerer answerer;
        form.TeThemeButton6->click();

        QCOMPARE(answerer.seen.size(), 1);
        // The single message must name the refused entry in double quotes.
        QVERIFY2(answerer.seen[0].text.contains(u'"' + name + u'"'), qPrintable(answerer.seen[0].text));
        QVERIFY(!form.TeThemeButton2->isEnabled());
        // After a refusal the grid has no model, and TeThemeButton2 is off even though a good
        // table was shown before.
        QVERIFY(!form.DBGrid1->model());
        if (!folder) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), before);
        }
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), filesBefore);
        // The window goes on working.
        form.TeThemeComboBox1->setCurrentText(QStringLiteral("GoNG.db"));
        form.TeThemeButton6->click();
        // Still one message in total, so showing the good table again raised nothing new.
        QCOMPARE(answerer.seen.size(), 1);
        QVERIFY(form.TeThemeButton2->isEnabled());
    }

    void deleteOnlyOnYes()
    {
        QTemporaryDir dir;
        writeRecordTable(dir.filePath("A.db"), sampleRecords(2));
        writeRecordTable(dir.filePath("B.db"), sampleRecords(4));
        // The journal's name contains ".db", so it is listed too. After the Yes below, the list
        // holds only "B.db", so the journal goes with its table.
        writeFile(dir.filePath("A.db-journal"), QByteArray()); // an empty journal, as a finished transaction may leave
        TForm_GoNGTable form;
        form.setRecordFolder(dir.path());
        form.RefreshTableList();
        // Displays A.db, the first listed entry, so the deletions below act on the table being
        // shown.
        form.TeThemeButton6->click();

        {
            // Return answers with the default button, which must be No.
            DialogAnswerer answerer([](QWidget* w) { QTest::keyClick(w, Qt::Key_Return); });
            // Return picks the default button. A.db surviving this click shows that the default is
            // No.
            form.TeThemeButton7->click();
            QCOMPARE(answerer.seen.size(), 1);
            QCOMPARE(answerer.seen[0].title, QStringLiteral("Confirm"));
            QCOMPARE(answerer.seen[0].text, QStringLiteral("Delete Table A.db"));
        }
        QVERIFY(QFile::exists(dir.filePath("A.db")));
        QCOMPARE(listed(form), (QStringList{"A.db", "A.db-journal", "B.db"}));
        // Declining keeps the shown table, its two rows and the enabled TeThemeButton2.
        QVERIFY(form.DBGrid1->model());
        QCOMPARE(form.DBGrid1->model()->rowCount(), 2);
        QVERIFY(form.TeThemeButton2->isEnabled());

        {
            // Yes deletes the shown table, which removes the grid's model. Display stays enabled
            // because B.db remains.
            DialogAnswerer answerer(DialogAnswerer::press(QMessageBox::Yes));
            form.TeThemeButton7->click();
            QCOMPARE(answerer.seen.size(), 1);
        }
        QVERIFY(!QFile::exists(dir.filePath("A.db")));
        QCOMPARE(listed(form), QStringList{"B.db"});
        QVERIFY(!form.DBGrid1->model());
        QVERIFY(!form.TeThemeButton2->isEnabled());
        QVERIFY(form.TeThemeButton6->isEnabled());

        {
            DialogAnswerer answerer(DialogAnswerer::press(QMessageBox::Yes));
            // Deleting the last table leaves an empty list, and every button that needs an entry
            // turns off.
            form.TeThemeButton7->click();
            QCOMPARE(answerer.seen.size(), 1);
        }
        QVERIFY(listed(form).isEmpty());
        QVERIFY(!form.TeThemeButton6->isEnabled());
        QVERIFY(!form.TeThemeButton7->isEnabled());
        QVERIFY(!form.TeThemeButton2->isEnabled());
    }

    void failedDeletionSaysSo_data()
    {
        QTest::addColumn<bool>("readOnlyFolder");
        QTest::newRow("a folder named like a table") << false;
        QTest::newRow("a table in a read-only folder") << true;
    }
    // In the folder case, write permission is restored below, so the deletion fails only because
    // the entry is a directory. In the other case, the owner-only read and execute mode makes
    // removal of the file fail.
    void failedDeletionSaysSo()
    {
        QFETCH(bool, readOnlyFolder);
        QTemporaryDir dir;
        const QString name = readOnlyFolder ? QStringLiteral("GoNG.db") : QStringLiteral("x.db");
        if (readOnlyFolder)
            writeRecordTable(dir.filePath(name), sampleRecords(2));
        else
            QVERIFY(QDir(dir.path()).mkdir(name));
        TForm_GoNGTable form;
        form.setRecordFolder(dir.path());
        form.RefreshTableList();

        // Write permission is removed before root's overrides are dropped, so the read-only mode
        // is in force once the guard exists.
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);
        {
            FilePermissionsEnforced enforced;
            if (!enforced.ok()) {
                // Restoring write access before QSKIP lets QTemporaryDir remove its folder.
                QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
                QSKIP("file permissions cannot be enforced for this user");
            }
            if (!readOnlyFolder)
                QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            // Presses Yes on the question. The failure message has no Yes button, so it falls
            // through to accept().
            DialogAnswerer answerer([](QWidget* w) {
                if (auto* box = qobject_cast<QMessageBox*>(w); box && box->button(QMessageBox::Yes))
                    box->button(QMessageBox::Yes)->click();
                else if (auto* dialog = qobject_cast<QDialog*>(w))
                    dialog->accept();
            });
            form.TeThemeButton7->click();
            // Write access is given back at once, before any check that could return early and
            // leave the folder undeletable.
            QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            QCOMPARE(answerer.seen.size(), 2); // the question, then the failure
            QVERIFY2(answerer.seen[1].text.contains(u'"' + name + u'"'), qPrintable(answerer.seen[1].text));
            QVERIFY(answerer.seen[1].text.contains(QStringLiteral("not deleted"))
                    || answerer.seen[1].text.contains(QStringLiteral("could not be deleted")));
        }
        // The entry still exists and the list still shows it after the failed deletion.
        QVERIFY(QFileInfo::exists(dir.filePath(name)));
        QCOMPARE(listed(form), QStringList{name});
    }

    // Closing keeps the shown table; reopening refreshes the list and holds Report back
    // until Display is pressed again.
    void closeAndReopen()
    {
        QTemporaryDir dir;
        // Db does not exist yet. The test checks later that it is a directory after the first
        // opening.
        const QString folder = dir.filePath("Db");
        TForm_GoNGTable form;
        form.setRecordFolder(folder);
        bool reportOnReopen = true;
        int rowsOnReopen = -1;
        QStringList listOnReopen;
        QSize size;
        QPoint centreOffset;
        int round = 0;
        // The answerer reacts only to the form itself. Round one creates a table in the
        // now-existing folder, shows it and closes. Round two records the window's state on
        // reopening and closes again.
        DialogAnswerer answerer([&](QWidget* w) {
            if (w != &form)
                return;
            if (++round == 1) {
                // The folder "unused" lacks ".db" in its name, so it never appears in the list.
                QDir(folder).mkdir(QStringLiteral("unused")); // the folder exists by now
                writeRecordTable(QDir(folder).filePath("GoNG.db"), sampleRecords(6));
                form.RefreshTableList();
                form.TeThemeButton6->click();
            } else {
                reportOnReopen = form.TeThemeButton2->isEnabled();
                rowsOnReopen = form.DBGrid1->model() ? form.DBGrid1->model()->rowCount() : -1;
                listOnReopen = listed(form);
                size = form.size();
                centreOffset = form.geometry().center() - form.screen()->availableGeometry().center();
            }
            form.TeThemeButton5->click();
        });
        // Closing through TeThemeButton5 makes showTables() return Rejected.
        QCOMPARE(form.showTables(), int(QDialog::Rejected));
        QVERIFY(QFileInfo(folder).isDir());
        // Between openings, TeThemeButton2 stays enabled because closing keeps the shown table.
        QVERIFY(form.TeThemeButton2->isEnabled());
        // A table added while the window is closed must appear in the list on reopening.
        writeRecordTable(QDir(folder).filePath("Line3.db"), sampleRecords(1));
        form.showTables();
        QCOMPARE(round, 2);
        QVERIFY(!reportOnReopen);
        QCOMPARE(rowsOnReopen, 6); // read again from the file, which still holds 6
        QCOMPARE(listOnReopen, (QStringList{"GoNG.db", "Line3.db"}));
        // The window opens at 381 by 355, centred within two pixels of the screen's available
        // area.
        QCOMPARE(size, QSize(381, 355));
        QVERIFY2(qAbs(centreOffset.x()) <= 2 && qAbs(centreOffset.y()) <= 2, "the window is centred");
    }

    // Each opening reads the shown table again from its file: after a new run under the
    // same name the window shows the new rows (nothing when the file is gone), read-only
    // again. An edit that reaches no row of the file says so and reads the table again.
    void reopenShowsTheFileAsItIsNow()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("GoNG.db");
        writeRecordTable(file, sampleRecords(6));
        TForm_GoNGTable form;
        form.setRecordFolder(dir.path());
        int rowsShown = -1;
        bool editing = true;
        QString runText;
        // When no table is shown, the callback lists, displays and turns Edit on. Every opening
        // then records the row count, the Edit state and the run text, and closes. This lets the
        // second opening show whether Edit was switched back off.
        DialogAnswerer answerer([&](QWidget* w) {
            if (w != &form)
                return;
            if (!form.DBGrid1->model()) {
                form.RefreshTableList();
                form.TeThemeButton6->click();
                form.TeThemeButtonEdit->click();
            }
            rowsShown = form.DBGrid1->model() ? form.DBGrid1->model()->rowCount() : -1;
            editing = form.TeThemeButtonEdit->isChecked();
            runText = form.LabelRun->text();
            form.TeThemeButton5->click();
        });
        form.showTables();
        QCOMPARE(rowsShown, 6);
        // A table written without run data reports that fact together with its row count.
        QVERIFY2(runText.contains(QStringLiteral("No run data (recorded by an earlier version)"))
                && runText.contains(QStringLiteral("Rows 6")), qPrintable(runText));

        const QDateTime started = QDateTime::currentDateTime();
        const GoNgStore::RunData run{started, started.addSecs(3), QStringLiteral("ttyUSB0"), QStringLiteral("KELVANE,L3250"), 2,
            QStringLiteral("Incomplete")};
        // The second row has an empty value and an empty result, which yields the counts "Rows 2:
        // Pass 1, NoPass 0, unmeasured 1".
        QVERIFY(GoNgStore::replaceRows(file, {{"1", "0.1", "1", "0", "Pass"}, {"2", "", "1", "0", ""}}, run).ok());
        form.showTables();
        QCOMPARE(rowsShown, 2);
        QVERIFY(!editing);
        QVERIFY2(runText.contains(QStringLiteral("ttyUSB0")) && runText.contains(QStringLiteral("KELVANE,L3250"))
                && runText.contains(QStringLiteral("Rows 2: Pass 1, NoPass 0, unmeasured 1"))
                && runText.contains(QStringLiteral("Incomplete")),
            qPrintable(runText));

        // A run replaces the rows while the window shows the old ones: the edit reaches none.
        form.TeThemeButtonEdit->setChecked(true);
        // Replacing the rows behind the window's back leaves the grid showing two rows while the
        // file holds one.
        QVERIFY(GoNgStore::replaceRows(file, {{"7", "0.7", "1", "0", "Pass"}}).ok());
        QStringList said;
        // Collects the text of each message box and dismisses it, so the edit below does not
        // block.
        DialogAnswerer messages([&](QWidget* w) {
            if (auto* box = qobject_cast<QMessageBox*>(w)) {
                said << box->text();
                box->reject();
            }
        });
        // Row 1 no longer exists in the file, so setData fails. The message comes, and the table
        // is read again, which the QTRY checks wait for.
        QVERIFY(!form.DBGrid1->model()->setData(form.DBGrid1->model()->index(1, 1), QStringLiteral("0.5")));
        QTRY_COMPARE(said.size(), 1);
        QVERIFY2(said.first().contains(QStringLiteral("no longer in the file")), qPrintable(said.first()));
        QTRY_COMPARE(form.DBGrid1->model()->rowCount(), 1);
        // The failed edit wrote nothing: the file still holds the single replaced row.
        QCOMPARE(RecordFile(file).rows(), (QList<QStringList>{{"7", "0.7", "1", "0", "Pass"}}));

        QVERIFY(QFile::remove(file));
        // With the file gone, nothing can be listed or displayed, so the model stays null and the
        // count reads -1.
        form.showTables();
        QCOMPARE(rowsShown, -1);
    }

    // A click on a heading sorts the grid, and the report follows the order shown; the
    // file keeps its own. NoPass cells are red.
    void sortingByHeading()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("GoNG.db");
        // Column 1 holds 0.2, 0.1 and 0.3 in file order. Sorting on that column must give 0.1,
        // 0.2, 0.3, while the first stored row keeps 0.2.
        writeRecordTable(file, {{"2", "0.2", "1", "0", "NoPass"}, {"10", "0.1", "1", "0", "Pass"}, {"1", "0.3", "1", "0", "Pass"}});
        TForm_GoNGTable form;
        form.setRecordFolder(dir.path());
        form.RefreshTableList();
        form.TeThemeButton6->click();
        form.show();
        // Clicks five pixels into the heading of column 1, inside the section.
        QTest::mouseClick(form.DBGrid1->horizontalHeader()->viewport(), Qt::LeftButton, {},
            QPoint(form.DBGrid1->horizontalHeader()->sectionViewportPosition(1) + 5, 5));
        QStringList reals;
        for (const QStringList& row : form.reportData().rows)
            reals << row.value(1);
        QCOMPARE(reals, (QStringList{"0.1", "0.2", "0.3"}));
        QCOMPARE(RecordFile(file).rows().first().value(1), QStringLiteral("0.2"));
        QCOMPARE(form.size(), QSize(381, 355));
        form.resize(600, 500);
        // The grid grows with the window, beyond 500 by 300 at a window size of 600 by 500.
        QVERIFY(form.DBGrid1->width() > 500 && form.DBGrid1->height() > 300);

        QStyleOptionViewItem option;
        option.initFrom(form.DBGrid1);
        // After the sort, row 1 is the 0.2 record, whose result is NoPass.
        const QModelIndex noPass = form.DBGrid1->model()->index(1, 4);
        QCOMPARE(noPass.data().toString(), QStringLiteral("NoPass"));
        option.rect = QRect(0, 0, 80, 22);
        QImage cell(80, 22, QImage::Format_RGB32);
        cell.fill(Qt::white);
        {
            QPainter painter(&cell);
            form.DBGrid1->itemDelegate()->paint(&painter, option, noPass);
        }
        // A pixel near the corner of the painted NoPass cell must be pure red.
        QCOMPARE(QColor(cell.pixel(3, 3)), QColor(255, 0, 0));
    }

    void localisedTexts()
    {
        TForm_GoNGTable form;
        QCOMPARE(form.windowTitle(), QStringLiteral("View Battery Recorder"));
        // Returns "T" plus the index for indices 84 to 87 and 156 to 157, and the built-in text
        // otherwise. That is why TeThemeButton5 and TeThemeButton1 keep "Close" and "Excel".
        form.applyTexts([](int index, const QString& builtIn) {
            return (index >= 84 && index <= 87) || (index >= 156 && index <= 157) ? QStringLiteral("T%1").arg(index) : builtIn;
        });
        QCOMPARE(form.TeThemeButtonEdit->text(), QStringLiteral("T156"));
        QCOMPARE(form.TeThemeButtonEdit->toolTip(), QStringLiteral("T157"));
        QCOMPARE(form.Label4->text(), QStringLiteral("T84"));
        QCOMPARE(form.TeThemeButton6->text(), QStringLiteral("T85"));
        QCOMPARE(form.TeThemeButton7->text(), QStringLiteral("T86"));
        QCOMPARE(form.TeThemeButton2->text(), QStringLiteral("T87"));
        QCOMPARE(form.TeThemeButton5->text(), QStringLiteral("Close"));
        QCOMPARE(form.TeThemeButton1->text(), QStringLiteral("Excel"));
        // Each widget must carry its object name, or findChild finds nothing.
        for (const char* name : {"Label4", "TeThemeComboBox1", "TeThemeButton6", "TeThemeButton7", "DBGrid1",
                                 "TeThemeButton2", "TeThemeButton1", "TeThemeButton5"})
            QVERIFY2(form.findChild<QWidget*>(QLatin1String(name)), name);
        // The grid spans the window's width; the run data sits between it and the buttons.
        QCOMPARE(form.size(), QSize(381, 355));
        // The grid is 361 pixels wide, 20 less than the window's width.
        QCOMPARE(form.DBGrid1->width(), 361);
        QVERIFY(form.DBGrid1->geometry().bottom() < form.LabelRun->geometry().top());
        QVERIFY(form.LabelRun->geometry().bottom() < form.TeThemeButton2->geometry().top());
    }
};

// Generates main(), which creates the application and runs the private slots in the order they are
// declared. The moc include is needed because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestRecordsTable)
#include "tst_records_table.moc"

// Inputs the fuzzers found faults with (tests/data/fuzz/<reader>/) and their seed corpora
// (fuzz/corpus/<reader>/), replayed through the same checks the fuzz targets make, so a
// fault once found stays mended in the ordinary build (and under the sanitizers).
#include "fuzz/ReaderChecks.h"
#include "fuzz/RecordChecks.h"

#include <QDirIterator>
#include <QTemporaryDir>
#include <QtTest>

class TestReadersFuzzed : public QObject {
    Q_OBJECT

private slots:
    // Rows come from the findings folder and from the seed corpora. The reader is the name of the
    // folder holding the file, so fuzz/corpus/settings/x gives reader "settings" and row
    // "settings/x".
    void replay_data()
    {
        QTest::addColumn<QString>("reader");
        QTest::addColumn<QString>("path");
        const QString findings = QStringLiteral(KELVANE_TEST_DATA "/fuzz");
        const QString seeds = QStringLiteral(KELVANE_TEST_DATA "/../../fuzz/corpus");
        int rows = 0;
        for (const QString& root : {findings, seeds}) {
            QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                const QString reader = QFileInfo(path).dir().dirName();
                QTest::newRow(qPrintable(reader + QLatin1Char('/') + QFileInfo(path).fileName())) << reader << path;
                ++rows;
            }
        }
        // An empty or misplaced data folder would otherwise pass with no rows run.
        QVERIFY2(rows > 0, "no fuzz inputs found");
    }

    void replay()
    {
        QFETCH(QString, reader);
        QFETCH(QString, path);
        QFile file(path);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
        const QByteArray input = file.readAll();

        QString fault;
        // Dispatches each row by reader name. A folder with no matching check fails the row
        // instead of being skipped.
        if (reader == QLatin1String("settings")) {
            fault = readerchecks::settingsFile(input);
        } else if (reader == QLatin1String("modeltable")) {
            fault = readerchecks::modelTable(input);
        } else if (reader == QLatin1String("language")) {
            // Each language row gets its own temporary folder, removed when the row ends.
            QTemporaryDir folder;
            QVERIFY(folder.isValid());
            fault = readerchecks::languageFiles(input, folder.path());
        } else if (reader == QLatin1String("reply")) {
            // Being static, the rig is built on the first reply row and shared by every later
            // reply row.
            static readerchecks::ReplyRig rig; // opening the link waits 1.3 s: once is enough
            QVERIFY(rig.isReady());
            fault = rig.feed(input);
        } else if (reader == QLatin1String("report")) {
            fault = readerchecks::reportTemplate(input);
        } else if (reader == QLatin1String("plotfile")) {
            fault = readerchecks::plotFile(input);
        } else {
            QFAIL(qPrintable(QStringLiteral("no check for the reader \"%1\"").arg(reader)));
        }
        // Each check returns an empty string when the input passed, otherwise a description that
        // is printed as the failure.
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }
};

QTEST_GUILESS_MAIN(TestReadersFuzzed)
#include "tst_readers_fuzzed.moc"

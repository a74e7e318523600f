// The data log writer on its own: names, time stamps, rows, new files and failures,
// read back as a spreadsheet or pandas would read them.
#include "store/DataLogWriter.h"
#include "support/SmallDisk.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <ctime>

namespace {

// Sets TZ and calls tzset so that local times worked out after this call use the new zone. Both
// this call and cleanup change the whole process, not one test.
void setZone(const QByteArray& zone)
{
    qputenv("TZ", zone);
    tzset();
}

QStringList logFiles(const QString& folder)
{
    // Lists every file in the folder, hidden and system files included, sorted by name. Names
    // stamped as YYYYMMDD-HHMMSS sort in time order, and sizeLimit relies on that to read the rows
    // back in sequence.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    // Whether the open succeeded is not checked. A missing file reads back as an empty array, and
    // the comparisons after it then fail.
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// Splits a CSV line as a spreadsheet does: commas outside quotes, doubled quotes inside.
QStringList csvFields(const QByteArray& line)
{
    // Starts with one empty field, so an empty line gives one empty field and a trailing comma
    // gives a final empty one. For example, "a," splits into {"a", ""}.
    QStringList fields { QString() };
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const char c = line[i];
        // Inside quotes, two quotes in a row stand for one literal quote, and i skips the second
        // one. So "x ""y""" reads as x "y".
        if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
            fields.last() += '"';
            ++i;
        } else if (c == '"') {
            // A single quote opens or closes a quoted stretch and is not kept in the field.
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            fields << QString();
        } else {
            // Each byte becomes one Latin-1 character, which is enough for the ASCII rows these
            // tests write.
            fields.last() += QLatin1Char(c);
        }
    }
    return fields;
}

} // namespace

class TestDataLog : public QObject {
    Q_OBJECT
private slots:
    // Runs after every test function. It puts back the C locale and UTC that timesAndNames and
    // midnightStartsNewFile change, so the next test does not inherit them.
    void cleanup()
    {
        QLocale::setDefault(QLocale::c());
        setZone("UTC");
    }

    void timesAndNames_data()
    {
        // Each row gives a TZ value, a default locale, a fixed UTC instant, the time stamp
        // expected in column 0 and the file name expected.
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<qint64>("utcMs");
        QTest::addColumn<QByteArray>("time");
        QTest::addColumn<QString>("name");
        // 2026-12-13 14:04:05.123 UTC and 2026-07-01 22:30:00.007 UTC
        const qint64 winter = QDateTime(QDate(2026, 12, 13), QTime(14, 4, 5, 123), QTimeZone::utc()).toMSecsSinceEpoch();
        // 22:30 UTC on 1 July is the next day in Tokyo (+9 gives 07:30 on 07-02) and in Berlin (+2
        // gives 00:30). In New York (-4) it stays on 07-01 at 18:30. The rows therefore test both
        // the date rollover and the daylight offsets.
        const qint64 summer = QDateTime(QDate(2026, 7, 1), QTime(22, 30, 0, 7), QTimeZone::utc()).toMSecsSinceEpoch();
        // The rows for de_DE and ar_EG expect the same ASCII digits, dashes and dots as the C row.
        // The stamp and the name must not follow the number format of the locale.
        QTest::newRow("UTC, C") << QByteArray("UTC") << "C" << winter << QByteArray("2026-12-13T14:04:05.123+00:00")
                                << "kelvane-20261213-140405.csv";
        QTest::newRow("Tokyo, de_DE") << QByteArray("Asia/Tokyo") << "de_DE" << winter
                                      << QByteArray("2026-12-13T23:04:05.123+09:00") << "kelvane-20261213-230405.csv";
        QTest::newRow("Tokyo next day, ar_EG") << QByteArray("Asia/Tokyo") << "ar_EG" << summer
                                               << QByteArray("2026-07-02T07:30:00.007+09:00") << "kelvane-20260702-073000.csv";
        QTest::newRow("Berlin winter, ar_EG") << QByteArray("Europe/Berlin") << "ar_EG" << winter
                                              << QByteArray("2026-12-13T15:04:05.123+01:00") << "kelvane-20261213-150405.csv";
        QTest::newRow("Berlin summer, de_DE") << QByteArray("Europe/Berlin") << "de_DE" << summer
                                              << QByteArray("2026-07-02T00:30:00.007+02:00") << "kelvane-20260702-003000.csv";
        QTest::newRow("New York summer, C") << QByteArray("America/New_York") << "C" << summer
                                            << QByteArray("2026-07-01T18:30:00.007-04:00") << "kelvane-20260701-183000.csv";
    }
    void timesAndNames()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QString, locale);
        QFETCH(qint64, utcMs);
        QFETCH(QByteArray, time);
        QFETCH(QString, name);
        setZone(zone);
        QLocale::setDefault(QLocale(locale));
        QTemporaryDir dir;
        DataLogWriter log;
        // The clock gives back the same instant on every call, so the file name and both rows
        // carry one time.
        log.setClock([utcMs] { return QDateTime::fromMSecsSinceEpoch(utcMs); });
        // The folder given is two levels deep and does not exist yet; start is expected to create
        // it.
        QVERIFY2(log.start(dir.path() + "/made/here"), qPrintable(log.errorText()));
        // An empty argument becomes an empty cell between two commas.
        log.writeRow("12.345", "1.2340", "", "12.000", "2.000", "1");
        // This row holds a carriage return, a comma and quotes. Only the fields split back out are
        // compared, so any quoting is accepted that a spreadsheet-style split reads back to the
        // original text.
        log.writeRow("12.346\r", "a,b \"c\"", "0.5", "", "", "0");
        log.stop();

        QCOMPARE(logFiles(dir.path() + "/made/here"), QStringList { name });
        const QList<QByteArray> lines = readAll(dir.path() + "/made/here/" + name).split('\n');
        // Header, two rows, then the empty piece after the last newline. The file ends in exactly
        // one '\n', and the '\r' inside a field does not add a line.
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines[0], QByteArray(DataLogWriter::Header));
        // A row with no special characters is written bare: the stamp, then each field after a
        // comma, empty ones included.
        QCOMPARE(lines[1], time + ",12.345,1.2340,,12.000,2.000,1");
        QCOMPARE(csvFields(lines[2]), (QStringList { QString::fromLatin1(time), "12.346\r", "a,b \"c\"", "0.5", "", "", "0" }));
        QCOMPARE(lines[3], QByteArray());
    }

    // Rows are spread over files of about maxBytes each: each file starts with the header,
    // the row that reaches the limit is its last, and no row is lost, doubled or moved.
    void sizeLimit_data()
    {
        QTest::addColumn<qint64>("maxBytes");
        QTest::addColumn<int>("stepMs");
        // With stepMs 50, several files open within the same second, so their names must still
        // differ. With maxBytes 1, every row reaches the limit as soon as it is written.
        QTest::newRow("a few rows a file, a second apart") << qint64(300) << 1000;
        QTest::newRow("files within one second") << qint64(200) << 50;
        QTest::newRow("every row a file") << qint64(1) << 10;
    }
    void sizeLimit()
    {
        QFETCH(qint64, maxBytes);
        QFETCH(int, stepMs);
        QTemporaryDir dir;
        DataLogWriter log;
        log.setMaxBytes(maxBytes);
        QDateTime now(QDate(2026, 12, 13), QTime(10, 0));
        log.setClock([&now] { return now; });
        QVERIFY(log.start(dir.path()));
        const int rows = 40;
        for (int i = 0; i < rows; ++i) {
            log.writeRow(QByteArray::number(i), "0.1", "", "", "", "");
            now = now.addMSecs(stepMs);
        }
        log.stop();
        QVERIFY(log.errorText().isEmpty());

        QList<QByteArray> all;
        const QStringList files = logFiles(dir.path());
        // More than one file shows that a new file was started at all.
        QVERIFY(files.size() > 1);
        for (const QString& file : files) {
            const QByteArray bytes = readAll(dir.path() + "/" + file);
            QList<QByteArray> lines = bytes.split('\n');
            // takeFirst and takeLast strip the header and the empty piece after the final newline,
            // which leaves only the rows.
            QCOMPARE(lines.takeFirst(), QByteArray(DataLogWriter::Header));
            QCOMPARE(lines.takeLast(), QByteArray());
            QVERIFY(!lines.isEmpty());
            // Every file but the last must have reached maxBytes and must have been under the
            // limit before its last line and newline were added. A file holding one row is exempt,
            // because the header alone may already be over the limit, as with maxBytes 1.
            if (file != files.last())
                QVERIFY2(bytes.size() >= maxBytes && (lines.size() == 1 || bytes.size() - lines.last().size() - 1 < maxBytes),
                    qPrintable(file));
            // Column 1 holds the row index; the indexes are collected across files in name order.
            for (const QByteArray& line : lines)
                all << csvFields(line).value(1).toLatin1();
        }
        // The count together with the order check proves that no row was lost, doubled or moved
        // between files.
        QCOMPARE(all.size(), rows);
        for (int i = 0; i < rows; ++i)
            QCOMPARE(all[i], QByteArray::number(i));
    }

    void midnightStartsNewFile()
    {
        // The clock gives local times. Berlin in December is +01:00, which is the offset the
        // expected stamps carry.
        setZone("Europe/Berlin");
        QTemporaryDir dir;
        DataLogWriter log;
        // The first row is written 100 ms before local midnight.
        QDateTime now(QDate(2026, 12, 13), QTime(23, 59, 59, 900));
        log.setClock([&now] { return now; });
        QVERIFY(log.start(dir.path()));
        log.writeRow("1", "", "", "", "", "");
        // Once the date has changed, row 2 must open a second file named after the new time, and
        // row 3 on the same day stays in that file.
        now = QDateTime(QDate(2026, 12, 14), QTime(0, 0, 0, 50));
        log.writeRow("2", "", "", "", "", "");
        log.writeRow("3", "", "", "", "", "");
        log.stop();
        QCOMPARE(logFiles(dir.path()), (QStringList { "kelvane-20261213-235959.csv", "kelvane-20261214-000000.csv" }));
        QCOMPARE(readAll(dir.path() + "/kelvane-20261213-235959.csv"),
            QByteArray(DataLogWriter::Header) + "\n2026-12-13T23:59:59.900+01:00,1,,,,,\n");
        QCOMPARE(readAll(dir.path() + "/kelvane-20261214-000000.csv"),
            QByteArray(DataLogWriter::Header) + "\n2026-12-14T00:00:00.050+01:00,2,,,,,\n2026-12-14T00:00:00.050+01:00,3,,,,,\n");
    }

    void takenNameUsesNextSecond()
    {
        QTemporaryDir dir;
        // Creates the very file the writer would choose for 10:00:00.
        QFile taken(dir.path() + "/kelvane-20261213-100000.csv");
        QVERIFY(taken.open(QIODevice::WriteOnly));
        taken.write("someone else's");
        taken.close();
        DataLogWriter log;
        log.setClock([] { return QDateTime(QDate(2026, 12, 13), QTime(10, 0)); });
        QVERIFY(log.start(dir.path()));
        // The writer is expected to step one second forward rather than overwrite the file or
        // fail.
        QCOMPARE(QFileInfo(log.filePath()).fileName(), QString("kelvane-20261213-100001.csv"));
        log.stop();
        // The other file is left as it was, and exactly two files are in the folder.
        QCOMPARE(readAll(taken.fileName()), QByteArray("someone else's"));
        QCOMPARE(logFiles(dir.path()).size(), 2);
    }

    // A folder that cannot be written is known at start; a disk that fills stops the log
    // with one message naming the file and the system's reason.
    void failures()
    {
        QTemporaryDir dir;
        // A plain file used as if it were a folder, so no path beneath it can be made.
        QFile plain(dir.path() + "/plain");
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        {
            DataLogWriter log;
            QSignalSpy failed(&log, &DataLogWriter::failed);
            // start returns false, emits failed once, and errorText holds the prefix, the path and
            // the system's reason.
            QVERIFY(!log.start(plain.fileName() + "/Log"));
            QCOMPARE(failed.size(), 1);
            QCOMPARE(log.errorText(), "Logging stopped: " + plain.fileName() + "/Log: Not a directory");
            QVERIFY(!log.isLogging());
        }

        {
            // A file removed while logging takes writes without complaint; the sync notices.
            DataLogWriter log;
            QSignalSpy failed(&log, &DataLogWriter::failed);
            QVERIFY(log.start(dir.path() + "/Log"));
            const QString path = log.filePath();
            // The open file is deleted under the writer. The test waits up to 10 s for failed, and
            // then expects the deleted path and the missing-file reason.
            QVERIFY(QFile::remove(path));
            log.writeRow("1.0", "0.1", "", "", "", "");
            QVERIFY(failed.wait(10000));
            QCOMPARE(failed[0][0].toString(), "Logging stopped: " + path + ": No such file or directory");
            QVERIFY(!log.isLogging());
            // One failure gives one signal, even after logging has stopped.
            QCOMPARE(failed.size(), 1);
        }

        SmallDisk readOnly("size=64k", MS_RDONLY);
        // Without the mount, the rest of the test is skipped, so the read-only and full-disk cases
        // run only where mounting is allowed.
        if (!readOnly.mounted)
            QSKIP("no tmpfs can be mounted here (needs root): read-only and full disks are not tried");
        {
            DataLogWriter log;
            log.setClock([] { return QDateTime(QDate(2026, 12, 13), QTime(10, 0)); });
            QSignalSpy failed(&log, &DataLogWriter::failed);
            // The message names the first file that the fixed clock would give, so creating that
            // file is where the read-only disk is reported.
            QVERIFY(!log.start(readOnly.dir.path()));
            QCOMPARE(failed.size(), 1);
            QCOMPARE(failed[0][0].toString(),
                "Logging stopped: " + readOnly.dir.path() + "/kelvane-20261213-100000.csv: Read-only file system");
        }

        SmallDisk full("size=16k");
        QVERIFY(full.mounted);
        DataLogWriter log;
        QSignalSpy failed(&log, &DataLogWriter::failed);
        QVERIFY(log.start(full.dir.path()));
        const QString path = log.filePath();
        int written = 0;
        // The 10000 cap keeps the loop finite if the disk never fills; the loop ends as soon as
        // logging stops.
        for (; written < 10000 && log.isLogging(); ++written)
            log.writeRow(QByteArray::number(written), "0.123456789", "", "", "", "");
        QVERIFY(!log.isLogging());
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed[0][0].toString(), "Logging stopped: " + path + ": No space left on device");
        // A write after the stop must not emit failed a second time.
        log.writeRow("after", "", "", "", "", "");
        QCOMPARE(failed.size(), 1);
        // Every whole line that reached the disk is a row in order.
        const QList<QByteArray> lines = readAll(path).split('\n');
        // Skips the header and the last piece, which may be a partly written line. Each line i
        // between them must carry the index i - 1.
        for (int i = 1; i + 1 < lines.size(); ++i)
            QCOMPARE(csvFields(lines[i]).value(1).toLatin1(), QByteArray::number(i - 1));
    }
};

QTEST_GUILESS_MAIN(TestDataLog)
#include "tst_store_datalog.moc"

// Where settings and records go when the program folder cannot be written.
#include "app/DataFolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {
// Opens with WriteOnly, which truncates any earlier content. If the open fails, QVERIFY marks the
// running test failed and returns from this helper only, so the caller carries on without the
// file.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}
QByteArray readFile(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads as the marker "<missing>". A copy that never happened
    // then shows in the QCOMPARE message as a clear mismatch, not as an empty array.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}
} // namespace

class TestDataFolder : public QObject {
    Q_OBJECT
private slots:
    void writableProgramFolderKeepsEverything()
    {
        QTemporaryDir program, user;
        // With the last argument true, the program folder is kept as is. No notice is given, and
        // the user folder is not even created.
        const DataFolder chosen = chooseDataFolder(program.path(), user.filePath("Kelvane"), true);
        QCOMPARE(chosen.path, program.path());
        QVERIFY(chosen.notice.isEmpty());
        QVERIFY(!QFileInfo::exists(user.filePath("Kelvane")));
        QVERIFY(isWritableFolder(program.path()));
        QVERIFY(!isWritableFolder(program.filePath("no such folder")));
    }

    void readOnlyProgramFolderUsesTheUsersFolderAndSaysSoOnce()
    {
        QTemporaryDir program, home;
        writeFile(program.filePath("Config.dat"), "first settings");
        QVERIFY(QDir(program.path()).mkdir("Db"));
        writeFile(program.filePath("Db/GoNGReport.txt"), "template");
        const QString userDir = home.filePath("share/Kelvane");

        // With false, the first call copies Config.dat and the Db tree into userDir, and its
        // notice names both the program folder and userDir.
        const DataFolder first = chooseDataFolder(program.path(), userDir, false);
        QCOMPARE(first.path, userDir);
        QVERIFY(first.notice.contains(program.path()));
        QVERIFY(first.notice.contains(userDir));
        QCOMPARE(readFile(userDir + "/Config.dat"), QByteArray("first settings"));
        QCOMPARE(readFile(userDir + "/Db/GoNGReport.txt"), QByteArray("template"));

        // The user's own settings and records stay; nothing more is said.
        writeFile(userDir + "/Config.dat", "the user's settings");
        writeFile(userDir + "/Db/GoNGReport.txt", "the user's template");
        // A second call finds the user's files already there: it overwrites none of them and gives
        // no notice.
        const DataFolder second = chooseDataFolder(program.path(), userDir, false);
        QCOMPARE(second.path, userDir);
        QVERIFY(second.notice.isEmpty());
        QCOMPARE(readFile(userDir + "/Config.dat"), QByteArray("the user's settings"));
        QCOMPARE(readFile(userDir + "/Db/GoNGReport.txt"), QByteArray("the user's template"));
    }
};

QTEST_MAIN(TestDataFolder)
#include "tst_datafolder.moc"

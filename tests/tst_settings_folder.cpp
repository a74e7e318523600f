// The settings folder of an instance: --config-dir, one instance per folder, and the
// program folder left alone. Each case runs the real program in a process of its own.
#include "support/PtyPair.h"
#include "support/SimProcess.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {
const QString BuiltProgram = QStringLiteral(KELVANE_PROGRAM_DIR "/kelvane");

// The short name a pseudo-terminal takes in the 11-byte port field.
QString portField(const PtyPair& pty)
{
    return pty.slavePath().size() <= 11 ? pty.slavePath() : pty.slavePath().mid(5);
}

void writeConfig(const QString& dir, const QString& port)
{
    QDir().mkpath(dir);
    QCOMPARE(QProcess::execute(QStringLiteral(KELVANE_BUILD_DIR "/data/kelvane-mkconfig"),
                 {QDir(dir).filePath(QStringLiteral("Config.dat")), port}),
        0);
}

// Every entry under a folder with its size and time, to show that nothing changed.
QMap<QString, QString> snapshot(const QString& dir)
{
    QMap<QString, QString> entries;
    const QFileInfo top(dir);
    entries.insert(QStringLiteral("."), top.lastModified().toString(Qt::ISODateWithMs));
    QDir::Filters filters = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    const QFileInfoList list = QDir(dir).entryInfoList(filters);
    for (const QFileInfo& info : list) {
        entries.insert(info.fileName(), QStringLiteral("%1 %2").arg(info.size()).arg(
                                             info.lastModified().toString(Qt::ISODateWithMs)));
        if (info.isDir() && !info.isSymLink())
            for (auto [name, value] : snapshot(info.filePath()).asKeyValueRange())
                entries.insert(info.fileName() + QLatin1Char('/') + name, value);
    }
    return entries;
}

// The program in a process of its own, without a screen.
class Instance {
public:
    explicit Instance(const QString& program, const QStringList& arguments)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        m_process.setProcessEnvironment(env);
        m_process.start(program, arguments);
        m_process.waitForStarted(10000);
    }
    ~Instance()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }
    QProcess& process() { return m_process; }
    // Ends it the way a desktop session does, so it saves its settings.
    bool terminate()
    {
        ::kill(pid_t(m_process.processId()), SIGTERM);
        return m_process.waitForFinished(15000) && m_process.exitStatus() == QProcess::NormalExit
            && m_process.exitCode() == 0;
    }
    // Ends and says what it wrote on standard error.
    QString finish()
    {
        m_process.waitForFinished(30000);
        return QString::fromLocal8Bit(m_process.readAllStandardError());
    }

private:
    QProcess m_process;
};
} // namespace

class TestSettingsFolder : public QObject {
    Q_OBJECT
private slots:
    // Two instances started through a symbolic link from another folder, one folder each:
    // each talks to its own supply, and the program folder stays as the build laid it out.
    void twoInstancesEachWithItsOwnFolder()
    {
        QTemporaryDir work;
        const QString launcher = work.filePath(QStringLiteral("bin/kelvane"));
        QVERIFY(QDir().mkpath(work.filePath(QStringLiteral("bin"))));
        QVERIFY(QFile::link(BuiltProgram, launcher));
        const QMap<QString, QString> programBefore = snapshot(QStringLiteral(KELVANE_PROGRAM_DIR));

        PtyPair supplyA, supplyB;
        const QString dirA = work.filePath(QStringLiteral("bench-a"));
        const QString dirB = work.filePath(QStringLiteral("bench-b"));
        writeConfig(dirA, portField(supplyA));
        writeConfig(dirB, portField(supplyB));

        Instance a(launcher, {QStringLiteral("--config-dir"), dirA});
        Instance b(launcher, {QStringLiteral("--config-dir=") + dirB});
        QCOMPARE(supplyA.readLine(30000), QByteArray("*IDN?\n"));
        QCOMPARE(supplyB.readLine(30000), QByteArray("*IDN?\n"));
        // The first line alone went out to each; nothing crossed over.
        QCOMPARE(supplyA.readAvailable(300), QByteArray());
        QCOMPARE(supplyB.readAvailable(300), QByteArray());
        QVERIFY(QFileInfo::exists(QDir(dirA).filePath(QStringLiteral("Kelvane.lock"))));

        QVERIFY(a.terminate());
        QVERIFY(b.terminate());
        const QString saidA = QString::fromLocal8Bit(a.process().readAllStandardError());
        // Its languages and model table were found beside the real executable.
        QVERIFY2(!saidA.contains(QLatin1String("kelvane:")), qPrintable(saidA));
        for (const QString& dir : {dirA, dirB}) {
            QVERIFY(QFileInfo(QDir(dir).filePath(QStringLiteral("Config.dat"))).size() > 0);
            QVERIFY(QFileInfo(QDir(dir).filePath(QStringLiteral("Db"))).isDir());
            QVERIFY2(!QFileInfo::exists(QDir(dir).filePath(QStringLiteral("Kelvane.lock"))), "lock left behind");
        }
        QCOMPARE(snapshot(QStringLiteral(KELVANE_PROGRAM_DIR)), programBefore);
    }

    // A new folder is made and seeded as the user's folder is, from the program folder.
    void newFolderIsSeeded()
    {
        QTemporaryDir work;
        const QString dir = work.filePath(QStringLiteral("new/bench"));
        Instance instance(BuiltProgram, {QStringLiteral("--config-dir"), dir});
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(QDir(dir).filePath(QStringLiteral("Kelvane.lock"))), 30000);
        QVERIFY(instance.terminate());
        QFile seeded(QDir(dir).filePath(QStringLiteral("Config.dat")));
        QVERIFY(seeded.open(QIODevice::ReadOnly));
        QFile first(QStringLiteral(KELVANE_PROGRAM_DIR "/Config.dat"));
        QVERIFY(first.open(QIODevice::ReadOnly));
        // The port and the rest of the header are the first settings'.
        QCOMPARE(seeded.read(64), first.read(64));
        const QStringList templates = QDir(QStringLiteral(KELVANE_PROGRAM_DIR "/Db")).entryList(QDir::Files);
        for (const QString& name : templates)
            QVERIFY2(QFileInfo::exists(QDir(dir).filePath(QStringLiteral("Db/") + name)), qPrintable(name));
    }

    // Starts that must not go on: the user is told why, the exit status says which.
    void refusedStarts_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("status");
        QTest::newRow("folder in use") << "in use" << 1;
        QTest::newRow("folder under a file") << "under a file" << 2;
        QTest::newRow("folder is a file") << "is a file" << 2;
        QTest::newRow("option without a folder") << "no folder" << 2;
    }
    void refusedStarts()
    {
        QFETCH(QString, kind);
        QFETCH(int, status);
        QTemporaryDir work;
        QFile file(work.filePath(QStringLiteral("plain-file")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        PtyPair supply;
        const QString used = work.filePath(QStringLiteral("bench"));
        writeConfig(used, portField(supply));

        std::unique_ptr<Instance> first;
        QString dir;
        QStringList expected;
        if (kind == QLatin1String("in use")) {
            first = std::make_unique<Instance>(BuiltProgram, QStringList{QStringLiteral("--config-dir"), used});
            QCOMPARE(supply.readLine(30000), QByteArray("*IDN?\n"));
            dir = used;
            expected << QStringLiteral("Kelvane is already running with the settings folder %1 (process %2). "
                                       "Start it with --config-dir %3 for another supply.")
                            .arg(used)
                            .arg(first->process().processId())
                            .arg(used + QStringLiteral("-2"));
        } else if (kind == QLatin1String("under a file")) {
            dir = work.filePath(QStringLiteral("plain-file/bench"));
            expected << dir << QStringLiteral("Not a directory");
        } else if (kind == QLatin1String("is a file")) {
            dir = work.filePath(QStringLiteral("plain-file"));
            expected << dir << QStringLiteral("Not a directory");
        }
        const QMap<QString, QString> before = snapshot(work.path());
        Instance second(BuiltProgram,
            dir.isEmpty() ? QStringList{QStringLiteral("--config-dir")} : QStringList{QStringLiteral("--config-dir"), dir});
        const QString said = second.finish();
        QCOMPARE(second.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.process().exitCode(), status);
        for (const QString& words : std::as_const(expected))
            QVERIFY2(said.contains(words), qPrintable(said));
        // Having written nothing.
        QCOMPARE(snapshot(work.path()), before);
        if (first) {
            // The first one goes on with its supply undisturbed.
            QCOMPARE(first->process().state(), QProcess::Running);
            QVERIFY(first->terminate());
        }
    }

    // A lock left by an instance killed outright never stops the next start.
    void startAfterKill()
    {
        QTemporaryDir work;
        PtyPair supply;
        const QString dir = work.filePath(QStringLiteral("bench"));
        writeConfig(dir, portField(supply));
        {
            Instance killed(BuiltProgram, {QStringLiteral("--config-dir"), dir});
            QCOMPARE(supply.readLine(30000), QByteArray("*IDN?\n"));
            ::kill(pid_t(killed.process().processId()), SIGKILL);
            QVERIFY(killed.process().waitForFinished(10000));
        }
        QVERIFY(QFileInfo::exists(QDir(dir).filePath(QStringLiteral("Kelvane.lock"))));
        Instance next(BuiltProgram, {QStringLiteral("--config-dir"), dir});
        QCOMPARE(supply.readLine(30000), QByteArray("*IDN?\n"));
        QVERIFY(next.terminate());
    }

    // A serial port already held by another instance: the second one says so in plain words.
    void secondInstanceOnAHeldPort()
    {
        QTemporaryDir work;
        PtyPair supply;
        const QString dirA = work.filePath(QStringLiteral("a"));
        const QString dirB = work.filePath(QStringLiteral("b"));
        writeConfig(dirA, portField(supply));
        writeConfig(dirB, portField(supply));
        Instance first(BuiltProgram, {QStringLiteral("--config-dir"), dirA});
        QCOMPARE(supply.readLine(30000), QByteArray("*IDN?\n"));
        Instance second(BuiltProgram, {QStringLiteral("--config-dir"), dirB});
        QByteArray said;
        QTRY_VERIFY2_WITH_TIMEOUT((said += second.process().readAllStandardError()).contains("is in use by another program"),
            said.constData(), 30000);
        QCOMPARE(supply.readAvailable(300), QByteArray());
        QVERIFY(second.terminate());
        QVERIFY(first.terminate());
    }

    // --port takes another supply for one run: the stored one gets no bytes, and Config.dat
    // keeps its port, byte for byte.
    void portForOneRun_data()
    {
        QTest::addColumn<bool>("storedOnLan");
        QTest::newRow("stored serial, run on tcp://") << false;
        QTest::newRow("stored LAN, run on a serial port") << true;
    }
    void portForOneRun()
    {
        QFETCH(bool, storedOnLan);
        QTemporaryDir work;
        PtyPair serial;
        SimProcess network(work.filePath(QStringLiteral("sim.log")),
            {QStringLiteral("--no-delay"), QStringLiteral("--tcp"), QStringLiteral("0")});
        QVERIFY(network.device().startsWith(QLatin1String("127.0.0.1:")));
        const QString dir = work.filePath(QStringLiteral("bench"));
        writeConfig(dir, storedOnLan ? QStringLiteral("LAN") : portField(serial));
        if (storedOnLan) {
            QFile ini(QDir(dir).filePath(QStringLiteral("Kelvane.ini")));
            QVERIFY(ini.open(QIODevice::WriteOnly));
            ini.write("[Link]\nAddress=" + network.device().toLatin1() + "\n");
        }
        QFile stored(QDir(dir).filePath(QStringLiteral("Config.dat")));
        QVERIFY(stored.open(QIODevice::ReadOnly));
        const QByteArray before = stored.readAll();
        stored.close();

        const QString port = storedOnLan ? serial.slavePath() : QStringLiteral("tcp://") + network.device();
        Instance instance(BuiltProgram, {QStringLiteral("--config-dir"), dir, QStringLiteral("--port=") + port});
        if (storedOnLan) {
            QCOMPARE(serial.readLine(30000), QByteArray("*IDN?\n"));
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(work.filePath(QStringLiteral("sim.log"))).size() > 0, 30000);
            QFile log(work.filePath(QStringLiteral("sim.log")));
            QVERIFY(log.open(QIODevice::ReadOnly));
            QVERIFY(log.readAll().startsWith("*IDN?\n"));
        }
        QVERIFY(instance.terminate());
        if (storedOnLan)
            QCOMPARE(QFileInfo(work.filePath(QStringLiteral("sim.log"))).size(), 0);
        else
            QCOMPARE(serial.readAvailable(300), QByteArray());
        QVERIFY(stored.open(QIODevice::ReadOnly));
        QCOMPARE(stored.readAll(), before);
    }
};

QTEST_MAIN(TestSettingsFolder)
#include "tst_settings_folder.moc"

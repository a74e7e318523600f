// An install into a fresh prefix: program folder, launchers, desktop entry and icons,
// and the installed program starts on the simulated supply.
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {
// Runs cmake --install on the build folder into prefix. Success returns an empty string. A
// non-zero exit, or a run past 180 s, returns the merged output followed by a line saying the
// install failed.
QString install(const QString& prefix)
{
    QProcess cmake;
    // Output and errors are merged, so the returned text shows them in the order they came.
    cmake.setProcessChannelMode(QProcess::MergedChannels);
    cmake.start(QStringLiteral(KELVANE_CMAKE),
        {QStringLiteral("--install"), QStringLiteral(KELVANE_BUILD_DIR), QStringLiteral("--prefix"), prefix});
    if (!cmake.waitForFinished(180000) || cmake.exitCode() != 0)
        return QString::fromLocal8Bit(cmake.readAll()) + QStringLiteral("\ncmake --install failed");
    return QString();
}
} // namespace

class TestInstall : public QObject {
    Q_OBJECT
private slots:
    // Installs into a fresh prefix under a temporary folder, then checks the files, the launchers,
    // the desktop entry, the icons and one real start of the installed program.
    void installedProgramIsCompleteAndStarts()
    {
        QTemporaryDir root;
        // A space in the prefix: the desktop entry must still name the launcher.
        const QString prefix = root.filePath(QStringLiteral("my apps"));
        const QString failure = install(prefix);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        const QDir dir(prefix);

        // The program folder under lib must hold both programs, the data files, the three language
        // folders, the help, Config.dat and Db.
        const QDir folder(dir.filePath(QStringLiteral("lib/kelvane")));
        for (const char* name : {"kelvane", "kelvane-sim", "PowerType.dat", "CountryName.Txt", "English (United States)",
                 "German (Germany)", "Chinese (Simplified)", "Kelvane.qch", "Config.dat", "Db"})
            QVERIFY2(QFileInfo::exists(folder.filePath(QLatin1String(name))), name);
        for (const char* name : {"kelvane", "kelvane-sim"}) {
            const QFileInfo launcher(dir.filePath(QStringLiteral("bin/") + QLatin1String(name)));
            QVERIFY2(launcher.isExecutable(), name);
            // canonicalFilePath follows symbolic links. A launcher passes when it is a link to, or
            // the same file as, the program in the folder, and fails when it is a separate copy.
            QCOMPARE(launcher.canonicalFilePath(), QFileInfo(folder.filePath(QLatin1String(name))).canonicalFilePath());
        }

        const QString entry = dir.filePath(QStringLiteral("share/applications/kelvane.desktop"));
        QFile entryFile(entry);
        QVERIFY(entryFile.open(QIODevice::ReadOnly));
        const QString entryText = QString::fromUtf8(entryFile.readAll());
        // The Exec line quotes the launcher's full path, which holds the space from the prefix.
        QVERIFY2(entryText.contains(QStringLiteral("\nExec=\"%1/bin/kelvane\"\n").arg(prefix)), qPrintable(entryText));
        QVERIFY(entryText.contains(QLatin1String("\nIcon=kelvane\n")));
        // The validator is optional; without it only a warning is printed. With it, the entry must
        // give exit code 0 and no output at all, so warnings fail too.
        const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
        if (validator.isEmpty()) {
            qWarning("desktop-file-validate is not installed: the entry is not validated");
        } else {
            QProcess validate;
            validate.setProcessChannelMode(QProcess::MergedChannels);
            validate.start(validator, {entry});
            QVERIFY(validate.waitForFinished(30000));
            const QByteArray said = validate.readAll();
            QVERIFY2(validate.exitCode() == 0 && said.trimmed().isEmpty(), said.constData());
        }

        const QDir icons(dir.filePath(QStringLiteral("share/icons/hicolor")));
        QVERIFY(QFileInfo::exists(icons.filePath(QStringLiteral("scalable/apps/kelvane.svg"))));
        // A missing or unreadable PNG loads as a null image of size 0 by 0, so the size check also
        // proves each file exists.
        for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
            const QImage png(icons.filePath(QStringLiteral("%1x%1/apps/kelvane.png").arg(size)));
            QCOMPARE(png.size(), QSize(size, size));
        }

        // Started from the launcher, without a display: no message, and it stays up
        // until asked to end; closing writes the settings.
        const QString config = folder.filePath(QStringLiteral("Config.dat"));
        // The settings file's time before the start; closing must leave it later.
        const QDateTime before = QFileInfo(config).lastModified();
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The offscreen platform lets the program run with no display.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        program.setProcessEnvironment(env);
        program.start(dir.filePath(QStringLiteral("bin/kelvane")), {});
        QVERIFY(program.waitForStarted(10000));
        // waitForFinished returning false after 3 s means the program is still running and did not
        // quit at start.
        QVERIFY(!program.waitForFinished(3000));
        ::kill(pid_t(program.processId()), SIGTERM);
        QVERIFY(program.waitForFinished(15000));
        // SIGTERM's default action would end the program as a crash. A normal exit with code 0
        // therefore needs it to catch the signal and quit cleanly.
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        const QByteArray said = program.readAllStandardError();
        // Nothing the program wrote to standard error may hold the prefix checked here.
        QVERIFY2(!said.contains("kelvane:"), said.constData());
        QVERIFY(QFileInfo(config).lastModified() > before);
    }

    // Installs twice into one prefix; the Config.dat written between the two installs must come
    // through unchanged.
    void installingAgainKeepsTheUsersSettings()
    {
        QTemporaryDir prefix;
        QString failure = install(prefix.path());
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        const QString config = prefix.filePath(QStringLiteral("lib/kelvane/Config.dat"));
        {
            QFile file(config);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The file closes at the end of this block, before the second install runs.
            file.write("the user's settings");
        }
        failure = install(prefix.path());
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QFile file(config);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("the user's settings"));
    }
};

// No widgets are used here, so a core application without a GUI is enough.
QTEST_GUILESS_MAIN(TestInstall)
#include "tst_install.moc"

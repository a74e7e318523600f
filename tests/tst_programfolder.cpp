// The program folder the build lays out: only the program's files, and a first
// settings file that starts the program on the simulated supply.
#include "app/ErrorDisplay.h"
#include "app/TForm_Main.h"
#include "panel/Knob.h"
#include "settings/SettingsFile.h"
#include "support/ProgramFolder.h"

#include <QDir>
#include <QProcess>
#include <QSet>
#include <QTest>

namespace {
// The build's own first-settings step, run on another folder.
int runFirstConfig(const QString& configPath)
{
    // Runs CMake in script mode (-P) on FirstConfig.cmake, handing it the tool and the target file
    // as -D definitions. QProcess::execute returns the process's exit code, or a negative value if
    // it cannot start or crashes, so callers compare it with 0.
    return QProcess::execute(QStringLiteral(KELVANE_CMAKE),
        {QStringLiteral("-DTOOL=" KELVANE_BUILD_DIR "/data/kelvane-mkconfig"),
         QStringLiteral("-DCONFIG=") + configPath,
         QStringLiteral("-P"), QStringLiteral(KELVANE_SOURCE_DIR "/data/FirstConfig.cmake")});
}

// Reads the file through the program's own settings reader and returns the port named in its
// header. A file that cannot be opened gives "<unreadable>", so a failing comparison prints a
// visible value rather than an empty one.
QString portInSettings(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("<unreadable>");
    SettingsImage image;
    readSettings(file.readAll(), false, image);
    TMainState state;
    // Only the header is copied into a fresh TMainState; the port name is read from that state.
    copySettingsHeader(image, state);
    return state.portName();
}
} // namespace

class TestProgramFolder : public QObject {
    Q_OBJECT
private slots:
    void holdsOnlyTheProgramsFiles()
    {
        // Fixed names first; one name per language file and one per message file are added below.
        QSet<QString> allowed{"kelvane", "kelvane-sim", "PowerType.dat", "CountryName.Txt", "Config.dat", "Db",
            "Kelvane.qch"};
        const QDir languages(QStringLiteral(KELVANE_SOURCE_DIR "/data/lang"));
        // Every *.txt in data/lang except CountryName adds its base name as a folder entry. The
        // required "English (United States)" can only be allowed this way.
        for (const QFileInfo& source : languages.entryInfoList({"*.txt"}, QDir::Files))
            if (source.completeBaseName() != QLatin1String("CountryName"))
                allowed << source.completeBaseName();
        // Each language's messages.
        for (const QFileInfo& source : QDir(languages.filePath(QStringLiteral("messages"))).entryInfoList({"*.txt"}, QDir::Files))
            allowed << source.completeBaseName() + QStringLiteral(" Messages");

        const QDir folder(QStringLiteral(KELVANE_PROGRAM_DIR));
        // Hidden is included so stray dot files are caught; NoDotAndDotDot leaves out . and ..
        // themselves.
        const QStringList present = folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        for (const QString& name : present)
            QVERIFY2(allowed.contains(name), qPrintable(name + " does not belong in the program folder"));
        // The allowed set only forbids extras, so this second pass checks that the required names
        // are actually there.
        for (const char* needed : {"kelvane", "kelvane-sim", "PowerType.dat", "CountryName.Txt", "Config.dat", "Db",
                 "English (United States)", "Kelvane.qch"})
            QVERIFY2(present.contains(QLatin1String(needed)), needed);
        QVERIFY(QFileInfo(folder.filePath("kelvane")).isExecutable());
        QVERIFY(QFileInfo(folder.filePath("Db")).isDir());
    }

    // The first run, with no Config.dat yet, must write a file naming SIM. After the folder's
    // Config.dat is rewritten to ttyUSB9, a second run must leave that file as it is.
    void firstSettingsNameTheSimulatorAndAreNeverOverwritten()
    {
        ProgramFolder folder;
        const QString config = folder.file("Config.dat");
        QCOMPARE(runFirstConfig(config), 0);
        QCOMPARE(portInSettings(config), QStringLiteral("SIM"));

        folder.writeConfig(QStringLiteral("ttyUSB9"));
        QCOMPARE(runFirstConfig(config), 0);
        QCOMPARE(portInSettings(config), QStringLiteral("ttyUSB9"));
    }

    void freshFolderStartsOnTheSimulatorWithoutAMessage()
    {
        QStringList messages;
        setMessageHook([&](const QString& text) { messages << text; });
        ProgramFolder folder;
        QCOMPARE(runFirstConfig(folder.file("Config.dat")), 0);
        {
            TForm_Main form(folder.path());
            form.show();
            // Waits up to 10 s for the simulated supply to report its model in the first status
            // panel.
            QTRY_VERIFY_WITH_TIMEOUT(form.statusPanelText(0).contains(QLatin1String("Connected model:")), 10000);
            QVERIFY(form.link().isPortOpen());
            QVERIFY(form.iKnob_Voltage->isEnabled());
            form.close();
        }
        QVERIFY2(messages.isEmpty(), qPrintable(messages.join('\n')));
        // The hook is cleared so the lambda does not outlive the local list it appends to.
        setMessageHook({});
    }
};

QTEST_MAIN(TestProgramFolder)
#include "tst_programfolder.moc"

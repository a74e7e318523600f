// Kelvane: the front panel of a programmable DC power supply on a serial line.
#include "app/TForm_Main.h"
#include "app/TForm_FastKey.h"
#include "records/TForm_DisplayPlot.h"
#include "records/TForm_GoNGTable.h"
#include "app/TForm_About.h"
#include "app/TForm_Config.h"
#include "app/ErrorDisplay.h"
#include "app/CommandLine.h"
#include "app/DataFolder.h"
#include "app/SettingsLock.h"
#include "remote/ScpiServerConfig.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QMessageBox>
#include <QScreen>
#include <QSocketNotifier>
#include <QStandardPaths>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int g_signalPipe[2] = {-1, -1};

void onTerminationSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}

// Said before the window exists: on standard error, and in a box where there is a screen.
int sayAndEnd(const QString& text, int status)
{
    std::fprintf(stderr, "kelvane: %s\n", qPrintable(text));
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        QMessageBox::critical(nullptr, QStringLiteral("Kelvane"), text);
    return status;
}

// A folder beside the one in use, for the next instance's settings.
QString nextFreeFolder(const QString& dir)
{
    for (int n = 2;; ++n) {
        const QString candidate = QStringLiteral("%1-%2").arg(dir).arg(n);
        if (!QFileInfo::exists(candidate))
            return candidate;
    }
}
} // namespace

int main(int argc, char* argv[])
{
    // Qt's own event loop rather than glib's: glib wakes itself through its event file
    // every time a notifier is switched on or off, which polling pays for on every
    // exchange. Programs started from here (the help viewer) get the setting they had.
    const bool glibChosen = qEnvironmentVariableIsSet("QT_NO_GLIB");
    if (!glibChosen)
        qputenv("QT_NO_GLIB", "1");
    QApplication app(argc, argv);
    if (!glibChosen)
        qunsetenv("QT_NO_GLIB");
    QApplication::setApplicationName(QStringLiteral("Kelvane"));
    QApplication::setApplicationVersion(QStringLiteral(KELVANE_VERSION));
    // The desktop entry's name and the icon the menu shows, for the window too.
    QGuiApplication::setDesktopFileName(QStringLiteral("kelvane"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/kelvane.svg")));

    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) == 0) {
        struct sigaction action {};
        action.sa_handler = onTerminationSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(SIGTERM, &action, nullptr);
        sigaction(SIGINT, &action, nullptr);
    } else {
        g_signalPipe[0] = g_signalPipe[1] = -1;
    }

    const CommandLine options = parseCommandLine(QApplication::arguments());
    if (!options.error.isEmpty()) {
        std::fprintf(stderr, "kelvane: %s\nkelvane --help lists the options.\n", qPrintable(options.error));
        return 2;
    }
    if (options.helpShown) {
        std::fputs(qPrintable(options.output), stdout);
        return 0;
    }

    // The program's own files are beside the executable itself, also when a symbolic link
    // from another folder (an installed launcher) started it.
    const QString programDir = QFileInfo(QApplication::applicationFilePath()).canonicalPath();

    // The settings folder, and the lock that keeps it to this instance.
    QString settingsDir = options.configDir;
    QString notice;
    if (!settingsDir.isEmpty()) {
        const QString problem = makeFolder(settingsDir);
        if (!problem.isEmpty())
            return sayAndEnd(QObject::tr("The settings folder %1 cannot be made: %2.")
                                 .arg(QDir::toNativeSeparators(settingsDir), problem), 2);
    } else {
        const DataFolder data = chooseDataFolder(programDir,
            QStandardPaths::writableLocation(QStandardPaths::AppDataLocation), isWritableFolder(programDir));
        settingsDir = data.path;
        notice = data.notice;
    }
    SettingsLock lock;
    switch (lock.take(settingsDir)) {
    case SettingsLock::Result::Taken:
        break;
    case SettingsLock::Result::Held:
        return sayAndEnd(QObject::tr("Kelvane is already running with the settings folder %1 (process %2). "
                                     "Start it with --config-dir %3 for another supply.")
                             .arg(QDir::toNativeSeparators(settingsDir))
                             .arg(lock.holder())
                             .arg(QDir::toNativeSeparators(nextFreeFolder(settingsDir))),
            1);
    case SettingsLock::Result::Failed:
        return sayAndEnd(QObject::tr("The settings folder %1 cannot be written: %2.")
                             .arg(QDir::toNativeSeparators(settingsDir), lock.reason()),
            2);
    }
    if (!options.configDir.isEmpty()) {
        seedSettingsFolder(programDir, settingsDir);
        const QString problem = folderWriteProblem(QDir(settingsDir).filePath(QStringLiteral("Db")));
        if (!problem.isEmpty())
            return sayAndEnd(QObject::tr("The settings folder %1 cannot be written: %2.")
                                 .arg(QDir::toNativeSeparators(settingsDir), problem),
                2);
    }

    // The windows are made once, in this order, and live until the program ends.
    TForm_Main formMain(programDir, settingsDir);
    if (!options.port.isEmpty()) {
        // This run only: the stored port is neither opened nor changed.
        formMain.link().setPortOverride(options.port);
        formMain.updateTitle();
    }
    if (!notice.isEmpty())
        showNotice(&formMain, notice);
    TForm_FastKey formFastKey(&formMain);
    TForm_Config formConfig(&formMain);
    TForm_About formAbout(&formMain);
    TForm_GoNGTable formGoNGTable(&formMain);
    TForm_DisplayPlot formDisplayPlot(&formMain);
    formMain.setFastKeyDialog(&formFastKey);
    formMain.setConfigDialog(&formConfig);
    formMain.setAboutDialog(&formAbout);
    formMain.setDisplayPlot(&formDisplayPlot);
    // --log DIR: every reading of this run goes to DIR; Kelvane.ini is left as it is.
    if (!options.logDir.isEmpty())
        formMain.setLogFolderForRun(options.logDir);
    formDisplayPlot.setProgramDir(formMain.programDir());
    formDisplayPlot.setErrorDisplay([&](const QString& text) { showErrorMessage(&formDisplayPlot, text); });
    formDisplayPlot.applyTexts([&](int index, const QString& builtIn) { return formMain.text(index, builtIn); });
    formMain.setRecordTablesWindow([&](const QString& recordFolder) {
        formGoNGTable.applyTexts([&](int index, const QString& builtIn) { return formMain.text(index, builtIn); });
        formGoNGTable.setRecordFolder(recordFolder);
        formGoNGTable.setCentralServer(formMain.centralRecords() ? formMain.centralRecords()->server() : QString());
        formGoNGTable.showTables();
    });

    // Scripts reach the instrument through the panel only when asked to (off by default).
    formMain.startScpiServer(readScpiServerConfig(formMain.iniPath(), QApplication::arguments()));

    // SIGTERM and SIGINT close the window the normal way, so the settings are saved. A
    // signal that comes before the window is up waits in the pipe until it is.
    if (g_signalPipe[0] >= 0) {
        auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &formMain, [&] {
            char byte;
            [[maybe_unused]] const ssize_t n = ::read(g_signalPipe[0], &byte, 1);
            sendMessagesToStandardError();
            formMain.close();
            // A window still open (a records window, a box another window showed) would
            // keep the program running without its main window.
            QCoreApplication::exit(0);
        });
    }

    // Maximised; the screen's size also stands where no window manager maximises.
    if (const QScreen* screen = formMain.screen())
        formMain.setGeometry(screen->availableGeometry());
    formMain.showMaximized();
    return app.exec();
}

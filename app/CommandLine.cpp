#include "app/CommandLine.h"

// Terminal texts, in English as the options themselves are.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>

CommandLine parseCommandLine(const QStringList& arguments)
{
    CommandLine result;
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The front panel of a programmable DC power supply."));
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")},
        QStringLiteral("Shows these options."));
    const QCommandLineOption version(QStringList{QStringLiteral("v"), QStringLiteral("version")},
        QStringLiteral("Shows the program's version."));
    const QCommandLineOption configDir(QStringLiteral("config-dir"),
        QStringLiteral("The settings folder: Config.dat, Kelvane.ini, the records (Db) and everything else the program "
            "writes. Made when missing. One instance per folder."),
        QStringLiteral("DIR"));
    const QCommandLineOption port(QStringLiteral("port"),
        QStringLiteral("The port for this run only: a serial port (ttyUSB0, /dev/pts/3), SIM, or tcp://HOST[:PORT]. "
            "The stored port is kept."),
        QStringLiteral("NAME"));
    parser.addOptions({help, version, configDir, port});
    if (!parser.parse(arguments)) {
        result.error = parser.errorText();
        return result;
    }
    if (parser.isSet(help)) {
        result.helpShown = true;
        result.output = parser.helpText();
        return result;
    }
    if (parser.isSet(version)) {
        result.helpShown = true;
        result.output = QCoreApplication::applicationName() + QLatin1Char(' ')
            + QCoreApplication::applicationVersion() + QLatin1Char('\n');
        return result;
    }
    if (!parser.positionalArguments().isEmpty()) {
        result.error = QStringLiteral("Unexpected argument: %1")
                           .arg(parser.positionalArguments().first());
        return result;
    }
    if (parser.isSet(configDir)) {
        const QString dir = parser.value(configDir);
        if (dir.isEmpty()) {
            result.error = QStringLiteral("--config-dir needs a folder.");
            return result;
        }
        result.configDir = QDir::cleanPath(QDir::current().absoluteFilePath(dir));
    }
    if (parser.isSet(port)) {
        result.port = parser.value(port).trimmed();
        if (result.port.isEmpty())
            result.error = QStringLiteral("--port needs a port name.");
    }
    return result;
}

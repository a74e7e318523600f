/*
 * Turns the program's arguments into a CommandLine record. A QCommandLineParser learns six options
 * and reads the arguments with every --scpi-server=PORT left out. The first condition that ends
 * the run wins, in this order: a parse error, --help, --version, then a stray positional argument.
 * Only after those are the two folder options made absolute and the port trimmed. A failed check
 * puts its text in error and returns whatever fields were already filled.
 */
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
    const QCommandLineOption log(QStringLiteral("log"),
        QStringLiteral("Writes every reading of this run to CSV files in DIR (made when missing). Kelvane.ini is "
            "not changed."),
        QStringLiteral("DIR"));
    // Its value comes only in the "=" form, which the parser cannot take for an option that
    // may stand alone: the SCPI server's settings read it from the arguments themselves.
    const QCommandLineOption scpiServer(QStringLiteral("scpi-server"),
        QStringLiteral("Lets scripts drive the supply through this program: an SCPI raw socket on 127.0.0.1, port 5025, "
            "or another port as --scpi-server=PORT."));
    parser.addOptions({help, version, configDir, port, log, scpiServer});
    QStringList parsed;
    // A bare --scpi-server still reaches the parser as a known flag; only the "=" form is held
    // back.
    for (const QString& argument : arguments)
        if (!argument.startsWith(QLatin1String("--scpi-server=")))
            parsed << argument;
    if (!parser.parse(parsed)) {
        result.error = parser.errorText();
        return result;
    }
    if (parser.isSet(help)) {
        result.helpShown = true;
        result.output = parser.helpText();
        return result;
    }
    // --version also sets helpShown, so the caller ends the run just as for --help. The output is
    // the application name, a space, the version and a newline.
    if (parser.isSet(version)) {
        result.helpShown = true;
        result.output = QCoreApplication::applicationName() + QLatin1Char(' ')
            + QCoreApplication::applicationVersion() + QLatin1Char('\n');
        return result;
    }
    // Only the first leftover word is named: "kelvane foo bar" gives "Unexpected argument: foo".
    if (!parser.positionalArguments().isEmpty()) {
        result.error = QStringLiteral("Unexpected argument: %1")
                           .arg(parser.positionalArguments().first());
        return result;
    }
    // A folder option's value as an absolute path; false (with the error) when it is empty.
    auto folder = [&](const QCommandLineOption& option, QString* path) {
        if (!parser.isSet(option))
            return true;
        const QString dir = parser.value(option);
        // For example "--log=" gives an empty value and the error "--log needs a folder.", since
        // names().first() is the long name.
        if (dir.isEmpty()) {
            result.error = QStringLiteral("--%1 needs a folder.").arg(option.names().first());
            return false;
        }
        *path = QDir::cleanPath(QDir::current().absoluteFilePath(dir));
        return true;
    };
    // The || stops at the first failure, so a bad --config-dir returns before --log is looked at
    // and only one error is reported.
    if (!folder(configDir, &result.configDir) || !folder(log, &result.logDir))
        return result;
    if (parser.isSet(port)) {
        // Surrounding whitespace is dropped, so a value of only spaces counts as missing. Nothing
        // follows the error, so no early return is needed.
        result.port = parser.value(port).trimmed();
        if (result.port.isEmpty())
            result.error = QStringLiteral("--port needs a port name.");
    }
    return result;
}

/*
 * Builds the SCPI server's listening settings from the [ScpiServer] group of an INI file, then
 * lets a --scpi-server option among the arguments replace them wholesale. Any value that cannot be
 * read turns the server off and leaves a message for the user in problem.
 */
#include "remote/ScpiServerConfig.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSettings>

namespace {

bool readPort(const QString& text, quint16& port)
{
    bool ok = false;
    // Only 1 to 65535 after trimming is a port: "0", "70000" or "" return false and leave port as
    // it was.
    const uint value = text.trimmed().toUInt(&ok);
    if (!ok || value == 0 || value > 65535)
        return false;
    port = quint16(value);
    return true;
}

QString tr(const char* text) { return QCoreApplication::translate("ScpiServerConfig", text); }

} // namespace

ScpiServerConfig readScpiServerConfig(const QString& iniPath, const QStringList& arguments)
{
    ScpiServerConfig config;
    if (QFileInfo::exists(iniPath)) {
        QSettings ini(iniPath, QSettings::IniFormat);
        ini.beginGroup(QStringLiteral("ScpiServer"));
        // Only the text "true", in any case, switches the server on; "1" or "yes" leave it off.
        config.enabled = ini.value(QStringLiteral("Enabled")).toString().trimmed().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
        const QString port = ini.value(QStringLiteral("Port")).toString();
        // A missing or blank Port keeps DefaultPort; an unreadable one also keeps it but turns the
        // server off.
        if (!port.trimmed().isEmpty() && !readPort(port, config.port)) {
            config.problem = tr("Kelvane.ini, [ScpiServer]: Port=%1 is no port number (1 to 65535); the SCPI server stays off.").arg(port);
            config.enabled = false;
        }
        const QString address = ini.value(QStringLiteral("Address")).toString().trimmed();
        // A blank Address keeps LocalHost.
        if (QHostAddress given; !address.isEmpty() && given.setAddress(address)) {
            config.address = given;
        } else if (!address.isEmpty()) {
            config.problem = tr("Kelvane.ini, [ScpiServer]: Address=%1 is no IP address; the SCPI server stays off.").arg(address);
            config.enabled = false;
        }
    }
    // The command line wins, and it serves the loopback address only.
    static const QString option = QStringLiteral("--scpi-server");
    // mid(1) skips the first argument, the program's own name in Qt's argument list.
    for (const QString& argument : arguments.mid(1)) {
        if (argument != option && !argument.startsWith(option + QLatin1Char('=')))
            continue;
        // Each matching option starts from a fresh config, dropping the INI's address and any INI
        // problem; the last matching option wins.
        config = ScpiServerConfig{};
        config.enabled = true;
        // "--scpi-server=" with nothing after it reads "" as the port, fails, and turns the server
        // off.
        if (argument != option && !readPort(argument.mid(option.size() + 1), config.port)) {
            config.enabled = false;
            config.problem = tr("%1 is no port number (1 to 65535); the SCPI server stays off.").arg(argument.mid(option.size() + 1));
        }
    }
    return config;
}

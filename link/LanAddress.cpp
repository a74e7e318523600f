#include "link/LanAddress.h"

#include <QHostAddress>
#include <QObject>

QString LanAddress::label() const
{
    // IPv6 hosts hold colons, so they get their brackets back: host fd00::5 with port 5025 gives
    // [fd00::5]:5025.
    const QString shown = host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    return shown + QLatin1Char(':') + QString::number(port);
}

bool LanAddress::isLanName(const QString& portName)
{
    return portName.compare(QLatin1String("LAN"), Qt::CaseInsensitive) == 0;
}

bool LanAddress::isTcpName(const QString& portName)
{
    return portName.startsWith(QLatin1String("tcp://"), Qt::CaseInsensitive);
}

std::optional<LanAddress> LanAddress::parse(const QString& text, QString* problem)
{
    auto refuse = [problem](const QString& why) -> std::optional<LanAddress> {
        if (problem)
            *problem = why;
        return std::nullopt;
    };
    QString rest = text;
    if (isTcpName(rest))
        rest = rest.mid(6);
    if (rest.isEmpty())
        return refuse(QObject::tr("The address is empty."));
    for (const QChar c : rest)
        if (c.isSpace())
            return refuse(QObject::tr("The address may not hold spaces."));

    LanAddress address;
    QString portText;
    if (rest.startsWith(QLatin1Char('['))) {
        const qsizetype close = rest.indexOf(QLatin1Char(']'));
        if (close < 0)
            return refuse(QObject::tr("The address has a [ without its ]."));
        // Takes what lies between the brackets; "[]" gives an empty host, which is refused further
        // down.
        address.host = rest.mid(1, close - 1);
        const QString after = rest.mid(close + 1);
        if (!after.isEmpty()) {
            if (!after.startsWith(QLatin1Char(':')))
                return refuse(QObject::tr("Only :PORT may follow the ] of an IPv6 address."));
            portText = after.mid(1);
            if (portText.isEmpty())
                return refuse(QObject::tr("The port must be a number from 1 to 65535."));
        }
        if (QHostAddress(address.host).protocol() != QAbstractSocket::IPv6Protocol)
            return refuse(QObject::tr("%1 is no IPv6 address.").arg(address.host));
    } else {
        const qsizetype colon = rest.indexOf(QLatin1Char(':'));
        // Two colons outside brackets mean a bare IPv6 address, which is refused rather than split
        // at the first colon.
        if (colon >= 0 && rest.indexOf(QLatin1Char(':'), colon + 1) >= 0)
            return refuse(QObject::tr("An IPv6 address goes in brackets, as [fd00::5]:5025."));
        address.host = colon < 0 ? rest : rest.left(colon);
        if (colon >= 0) {
            portText = rest.mid(colon + 1);
            if (portText.isEmpty())
                return refuse(QObject::tr("The port must be a number from 1 to 65535."));
        }
        for (const QChar c : std::as_const(address.host))
            if (!(c.isLetterOrNumber() || c == QLatin1Char('.') || c == QLatin1Char('-') || c == QLatin1Char('_')))
                return refuse(QObject::tr("The host name may hold letters, digits, dots and hyphens only."));
    }
    if (address.host.isEmpty())
        return refuse(QObject::tr("The address has no host."));
    if (!portText.isEmpty()) {
        bool ok = false;
        const uint port = portText.toUInt(&ok);
        // The conversion must succeed and every character must be a digit; port 0 and port 70000
        // then both fail the range check.
        for (const QChar c : std::as_const(portText))
            ok = ok && c.isDigit();
        if (!ok || port < 1 || port > 65535)
            return refuse(QObject::tr("The port must be a number from 1 to 65535."));
        address.port = quint16(port);
    }
    return address;
}

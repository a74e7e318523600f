/*
 * Builds the text shown when a port cannot be opened: portOpenMessage puts a fixed first line
 * carrying the error number above the advice that portOpenAdvice picks by errno value.
 */
#include "link/PortOpenMessage.h"

#include <QObject>

#include <cerrno>
#include <cstring>

QString portOpenAdvice(int errorNumber, const QString& portName)
{
    switch (errorNumber) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return QObject::tr("%1 does not exist. Is the adapter plugged in? Or choose its port in Config.").arg(portName);
    case EACCES:
    case EPERM:
        return QObject::tr("You may not open %1. Add your user to the dialout group "
                           "(sudo usermod -aG dialout $USER), then log out and in again.")
            .arg(portName);
    case EBUSY:
        return QObject::tr("%1 is in use by another program. Close it, then choose Config and Ok.").arg(portName);
    case ENOTTY:
    case EISDIR:
        return QObject::tr("%1 is not a serial port. Choose the adapter's port in Config.").arg(portName);
    // Any other number names the port with the system's text for that number; 0 has no such text,
    // so it reads "no such port".
    default:
        return QStringLiteral("%1: %2").arg(portName,
            errorNumber ? QString::fromLocal8Bit(std::strerror(errorNumber)) : QObject::tr("no such port"));
    }
}

QString portOpenMessage(int errorNumber, const QString& portName)
{
    return QObject::tr("Unable to open com port") + QObject::tr(" (win error code: %1)").arg(errorNumber)
        + QLatin1Char('\n') + portOpenAdvice(errorNumber, portName);
}

#include "link/QtSerialPowerPort.h"

#include "link/WriteAtOnce.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

QtSerialPowerPort::QtSerialPowerPort(QObject* parent)
    : PowerPort(parent)
{
    connect(&m_port, &QSerialPort::readyRead, this, &PowerPort::readyRead);
    connect(&m_port, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError error) {
        // Modem-line controls fail on pseudo-terminals; those are no reason to give up.
        // A hang-up or a read error is: the device is gone, and its read notifier would
        // otherwise fire again and again on the dead descriptor.
        const bool lost = error == QSerialPort::ResourceError || error == QSerialPort::ReadError
            || error == QSerialPort::WriteError;
        if (lost && m_port.isOpen())
            fail(m_port.errorString());
    });
}

void QtSerialPowerPort::fail(const QString& message)
{
    if (m_failing)
        return;
    m_failing = true;
    // Not from inside QSerialPort's own notification: close on the next turn of the loop.
    QMetaObject::invokeMethod(this, [this, message] {
        if (!m_failing)
            return; // closed or reopened meanwhile
        m_failing = false;
        if (!m_port.isOpen())
            return;
        m_port.close();
        emit portFailed(message);
    }, Qt::QueuedConnection);
}

QString QtSerialPowerPort::devicePath(const QString& portName)
{
    return portName.startsWith(QLatin1Char('/')) ? portName : QStringLiteral("/dev/") + portName;
}

int QtSerialPowerPort::openErrorNumber(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return errno;
    const bool terminal = ::isatty(fd);
    ::close(fd);
    // A terminal that opens here but not for QSerialPort is locked by another program.
    return terminal ? EBUSY : ENOTTY;
}

bool QtSerialPowerPort::open(const QString& portName, qint32 baudRate)
{
    m_errorNumber = 0;
    m_failing = false;
    const QString path = devicePath(portName);
    m_port.setPortName(path);
    m_port.setBaudRate(baudRate);
    m_port.setDataBits(QSerialPort::Data8);
    m_port.setParity(QSerialPort::NoParity);
    m_port.setStopBits(QSerialPort::OneStop);
    m_port.setFlowControl(QSerialPort::NoFlowControl);
    if (!m_port.open(QIODevice::ReadWrite)) {
        // QSerialPort keeps no system error number; ask the system the same question.
        m_errorNumber = openErrorNumber(path);
        return false;
    }
    m_port.setDataTerminalReady(true);
    m_port.setRequestToSend(false);
    m_port.clearError();
    return true;
}

void QtSerialPowerPort::close()
{
    m_failing = false;
    if (m_port.isOpen())
        m_port.close();
}

qint64 QtSerialPowerPort::write(const QByteArray& data)
{
    if (!m_port.isOpen())
        return -1;
    return writeAtOnce(m_port, int(m_port.handle()), data.constData(), data.size());
}

void QtSerialPowerPort::discardInput()
{
    if (!m_port.isOpen())
        return;
    m_port.clear(QSerialPort::Input); // what the system still holds
    m_port.readAll();                 // and what QSerialPort has buffered
}

#pragma once
#include "link/PowerPort.h"

#include <QSerialPort>

// The real serial line.
class QtSerialPowerPort : public PowerPort {
    Q_OBJECT
public:
    explicit QtSerialPowerPort(QObject* parent = nullptr);

    // "ttyUSB0" names /dev/ttyUSB0; a name starting with "/" is a path.
    static QString devicePath(const QString& portName);

    // Why the device at path cannot be taken as a serial port, as a system error number:
    // the error of opening it, ENOTTY when it is no terminal, EBUSY when it opens but
    // another holder keeps it. Plain system calls only.
    static int openErrorNumber(const QString& path);

    bool open(const QString& portName, qint32 baudRate) override;
    void close() override;
    bool isOpen() const override { return m_port.isOpen(); }
    qint64 write(const QByteArray& data) override;
    qint64 bytesAvailable() const override { return m_port.bytesAvailable(); }
    QByteArray read(qint64 maxBytes) override { return m_port.read(maxBytes); }
    int errorNumber() const override { return m_errorNumber; }
    void discardInput() override;

private:
    void fail(const QString& message);

    QSerialPort m_port;
    int m_errorNumber = 0;
    bool m_failing = false;
};

#pragma once
#include <QByteArray>
#include <QObject>
#include <QString>

// The one port of the instrument link. The real serial line (QSerialPort), a supply on the
// LAN (TCP) and the built-in simulated supply all stand behind this, so the link cannot
// tell them apart.
class PowerPort : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~PowerPort() override = default;

    // Opens the named port at the given rate, 8N1, DTR on, RTS off, no flow control.
    // On failure returns false and errorNumber() holds the system's error number.
    virtual bool open(const QString& portName, qint32 baudRate) = 0;
    // Starts opening: a port that opens at once (a serial line) says Open or Failed here;
    // one that takes time (a network connection) says Pending and ends the attempt later
    // with opened() or openFailed(), never from inside this call. close() abandons it.
    enum class OpenStart { Open, Failed, Pending };
    virtual OpenStart startOpen(const QString& portName, qint32 baudRate)
    {
        return open(portName, baudRate) ? OpenStart::Open : OpenStart::Failed;
    }
    // The port as the status bar and the messages name it (a network port: HOST:PORT).
    virtual QString label(const QString& portName) const { return portName; }
    // A network port: tried again while it cannot be reached (a serial port that is not
    // there when opened waits for the user), and its messages speak of connections.
    virtual bool isNetwork() const { return false; }
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    virtual qint64 write(const QByteArray& data) = 0;
    virtual qint64 bytesAvailable() const = 0;
    virtual QByteArray read(qint64 maxBytes) = 0;
    virtual int errorNumber() const = 0;
    // Drops whatever was received and not yet read (also what the system still holds).
    virtual void discardInput() { read(bytesAvailable()); }

signals:
    // Bytes are waiting; bytesAvailable() tells how many.
    void readyRead();
    // The device went away or failed while open (an unplugged adapter, a hang-up, a read
    // error). Raised once; the port is closed by then.
    void portFailed(const QString& message);
    // A pending open ended (see startOpen()); reason in words ("Connection refused").
    void opened();
    void openFailed(const QString& reason);
};

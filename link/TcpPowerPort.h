#pragma once
#include "link/HostLookup.h"
#include "link/LanAddress.h"
#include "link/PowerPort.h"

#include <QTcpSocket>
#include <QTimer>

// A supply on the LAN: the same lines over a TCP connection. The name is looked up and the
// connection made without blocking; the baud rate means nothing here. Lines go out at once
// (no Nagle delay).
class TcpPowerPort : public PowerPort {
    Q_OBJECT
public:
    static constexpr int ConnectTimeoutMs = 5000;

    // address as the settings hold it (HOST:PORT); lookups made by the factory given,
    // the system's resolver when none is.
    explicit TcpPowerPort(const QString& address, HostLookupFactory lookups = {}, QObject* parent = nullptr);
    ~TcpPowerPort() override;

    // Opening takes time: open() says so with EINPROGRESS; startOpen() is the way.
    bool open(const QString& portName, qint32 baudRate) override;
    OpenStart startOpen(const QString& portName, qint32 baudRate) override;
    void close() override;
    bool isOpen() const override { return m_connected; }
    qint64 write(const QByteArray& data) override;
    qint64 bytesAvailable() const override { return m_socket ? m_socket->bytesAvailable() : 0; }
    QByteArray read(qint64 maxBytes) override { return m_socket ? m_socket->read(maxBytes) : QByteArray(); }
    int errorNumber() const override { return m_errorNumber; }
    QString label(const QString& portName) const override;
    bool isNetwork() const override { return true; }
    // Why the last open failed, in words; empty when it did not.
    QString failure() const { return m_failure; }
    // A connect that hangs is given up after this long (shorter in tests).
    void setConnectTimeoutMs(int ms) { m_connectTimer.setInterval(ms); }

private:
    void connectTo(const QList<QHostAddress>& addresses);
    void tryNextAddress();
    void endAttempt(const QString& reason);
    void dropSocket();
    QString socketReason(QAbstractSocket::SocketError error) const;

    QString m_address;
    std::optional<LanAddress> m_parsed;
    QString m_parseProblem;
    HostLookupFactory m_lookups;
    std::unique_ptr<HostLookup> m_lookup;
    QTcpSocket* m_socket = nullptr;
    QList<QHostAddress> m_candidates; // addresses still to try, in the resolver's order
    QString m_lastReason;
    QTimer m_connectTimer;
    bool m_connected = false;
    bool m_pending = false;
    int m_errorNumber = 0;
    QString m_failure;
};

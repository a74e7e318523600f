#pragma once
#include <QByteArray>
#include <QObject>

class QSocketNotifier;

// A script client's connection, on its descriptor. The server decides when it is read: a
// client with lines already waiting for their turn is read when the turn comes, not woken
// for on every line it sends. Received bytes stay bounded (inboundLimit); replies go to the
// system at once, and what it does not take waits here and is counted.
class ClientSocket : public QObject {
    Q_OBJECT
public:
    ClientSocket(int descriptor, qsizetype inboundLimit, QObject* parent = nullptr);
    ~ClientSocket() override;

    // Bytes received and not yet taken as lines.
    QByteArray& inbound() { return m_inbound; }
    // Receives what the system holds, up to the inbound limit. False when the peer has
    // closed or the connection failed: the client is gone.
    bool receive();
    // Whether bytes arriving wake the server (readable()).
    void setWatched(bool watched);
    bool watched() const;
    void send(const QByteArray& bytes);
    // Reply bytes the system has not taken yet.
    qsizetype untaken() const { return m_outbound.size(); }
    // The peer has closed or reset the connection (asked of the system, nothing read).
    bool peerGone() const;
    // Stops watching and closes the descriptor at once.
    void close();

signals:
    void readable();
    // Every reply has gone to the system.
    void drained();
    void failed();

private:
    void sendWaiting();
    // Hands bytes to the system without waiting: how many it took, or -1 when the
    // connection failed (reported by failed()).
    qsizetype sendNow(const char* data, qsizetype size);

    int m_fd;
    qsizetype m_inboundLimit;
    QByteArray m_inbound;
    QByteArray m_outbound;
    QSocketNotifier* m_readNotifier;
    QSocketNotifier* m_writeNotifier;
    bool m_failed = false;
};

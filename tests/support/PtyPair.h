#pragma once
#include <QByteArray>
#include <QString>

// A pseudo-terminal whose master end a test holds, playing the instrument byte for
// byte, while the program opens the slave end through the real serial port code.
class PtyPair {
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool isValid() const { return m_master >= 0; }
    QString slavePath() const { return m_slavePath; }
    // The test's own descriptor on the slave end (it shares the line settings the program sets).
    int slaveDescriptor() const { return m_slave; }

    // Everything the program wrote so far, waiting up to timeoutMs for at least
    // minBytes; events keep running while it waits.
    QByteArray readAvailable(int timeoutMs = 0, int minBytes = 1);
    // Reads until one whole line (with its line feed) is there, or the time is up.
    QByteArray readLine(int timeoutMs = 3000);
    void write(const QByteArray& bytes);
    // Closes both ends the test holds, as pulling the cable would: the program's end
    // sees a hang-up and the device goes away once the program lets go of it.
    void hangUp();

private:
    int m_master = -1;
    int m_slave = -1; // kept open so the master never sees a hang-up between opens
    QString m_slavePath;
    QByteArray m_pending;
};

// A short path (it fits the 11-byte port name field) that is a symbolic link to a
// device, re-pointed at will, as udev re-points a stable name when an adapter comes back.
class PortLink {
public:
    PortLink();
    ~PortLink();
    PortLink(const PortLink&) = delete;
    PortLink& operator=(const PortLink&) = delete;

    QString path() const { return m_path; }
    bool pointTo(const QString& device);
    // Points nowhere, as the stable name is gone while its device is unplugged. (A freed
    // pseudo-terminal number is soon reused by someone else's terminal.)
    bool pointNowhere() { return pointTo(QStringLiteral("/dev/kelvane-unplugged")); }

private:
    QString m_path;
};

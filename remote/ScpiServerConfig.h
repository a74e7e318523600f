#pragma once
#include <QHostAddress>
#include <QString>
#include <QStringList>

// Where the SCPI server listens, if at all: [ScpiServer] of Kelvane.ini, and over it the
// command line's --scpi-server[=PORT].
struct ScpiServerConfig {
    static constexpr quint16 DefaultPort = 5025;
    bool enabled = false;
    QHostAddress address{QHostAddress::LocalHost};
    quint16 port = DefaultPort;
    QString problem; // a value that could not be read, for the user; the server stays off
};

ScpiServerConfig readScpiServerConfig(const QString& iniPath, const QStringList& arguments);

#pragma once
#include <QString>
#include <optional>

// The address of a supply on the LAN: HOST:PORT, HOST alone (port 5025), an IPv6 address in
// brackets ([fd00::5]:5025), with or without "tcp://" in front.
struct LanAddress {
    static constexpr quint16 DefaultPort = 5025;

    QString host; // without brackets
    quint16 port = DefaultPort;

    // "HOST:PORT" as the status bar and the messages name it; IPv6 in brackets.
    QString label() const;

    // The address, or nothing with the problem in words ("The port must be ...").
    static std::optional<LanAddress> parse(const QString& text, QString* problem = nullptr);
    // "LAN" in any letter case: the port whose address the settings hold.
    static bool isLanName(const QString& portName);
    // "tcp://HOST[:PORT]": an address given as the port name itself.
    static bool isTcpName(const QString& portName);
};

#pragma once
#include <QString>

// The [Link] section of Kelvane.ini: Address, the HOST:PORT of a supply on the LAN, used
// when the port is "LAN". Kept exactly as written.
QString readLinkAddress(const QString& iniPath);
// Writes Address; other sections and keys stay as they are. False when the file cannot be written.
bool writeLinkAddress(const QString& iniPath, const QString& address);

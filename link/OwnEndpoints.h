#pragma once
#include <QHostAddress>

// The TCP endpoints this program listens on itself (its SCPI server). A supply address that
// reaches one of them would have the link send its polling to its own server, whose client
// lines wait for that same link: it is refused instead.
namespace OwnEndpoints {
void add(const QHostAddress& address, quint16 port);
void remove(const QHostAddress& address, quint16 port);
// True when a connection to address:port would reach one of them.
bool reaches(const QHostAddress& address, quint16 port);
}

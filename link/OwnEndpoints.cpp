/*
 * Keeps a process-wide list of address and port pairs behind one mutex: add appends, remove drops
 * a pair, and reaches looks for an entry on the same port whose address matches, is loopback like
 * the target, or is a wildcard while the target is this machine's.
 */
#include "link/OwnEndpoints.h"

#include <QList>
#include <QMutex>
#include <QNetworkInterface>
#include <utility>

namespace {
QMutex guard;
QList<std::pair<QHostAddress, quint16>>& endpoints()
{
    static QList<std::pair<QHostAddress, quint16>> list;
    return list;
}

bool isThisMachine(const QHostAddress& address)
{
    return address.isLoopback() || QNetworkInterface::allAddresses().contains(address);
}
}

namespace OwnEndpoints {
void add(const QHostAddress& address, quint16 port)
{
    QMutexLocker lock(&guard);
    endpoints().append({address, port});
}

void remove(const QHostAddress& address, quint16 port)
{
    QMutexLocker lock(&guard);
    // removeOne drops only the first equal pair, so a pair added twice stays listed until removed
    // twice.
    endpoints().removeOne(std::pair{address, port});
}

bool reaches(const QHostAddress& address, quint16 port)
{
    QMutexLocker lock(&guard);
    for (const auto& [own, ownPort] : std::as_const(endpoints())) {
        if (ownPort != port)
            continue;
        const bool any = own == QHostAddress::Any || own == QHostAddress::AnyIPv4 || own == QHostAddress::AnyIPv6;
        // 127.0.0.1 and 127.0.0.2 are one machine; a server on every address takes any of ours.
        if (address.isEqual(own, QHostAddress::TolerantConversion) || (own.isLoopback() && address.isLoopback())
            || (any && isThisMachine(address)))
            return true;
    }
    return false;
}
}

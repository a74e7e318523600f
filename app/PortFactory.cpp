/*
 * Returns a function that makes a port for a port name, tested in order: simulated, LAN, tcp
 * address, and serial for anything else. The LAN address is asked for each time a port is made, so
 * a changed setting reaches the next port.
 */
#include "app/PortFactory.h"

#include "link/LanAddress.h"
#include "link/QtSerialPowerPort.h"
#include "link/TcpPowerPort.h"
#include "sim/SimPort.h"

PowerLink::PortFactory defaultPortFactory(std::function<QString()> lanAddress, HostLookupFactory lookups)
{
    return [lanAddress, lookups](const QString& portName) -> std::unique_ptr<PowerPort> {
        if (SimPort::isSimName(portName))
            return std::make_unique<SimPort>();
        // Without a lanAddress function, the port gets an empty address.
        if (LanAddress::isLanName(portName))
            return std::make_unique<TcpPowerPort>(lanAddress ? lanAddress() : QString(), lookups);
        if (LanAddress::isTcpName(portName))
            return std::make_unique<TcpPowerPort>(portName, lookups);
        return std::make_unique<QtSerialPowerPort>();
    };
}

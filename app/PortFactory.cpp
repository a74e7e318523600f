#include "app/PortFactory.h"

#include "link/QtSerialPowerPort.h"
#include "sim/SimPort.h"

PowerLink::PortFactory defaultPortFactory()
{
    return [](const QString& portName) -> std::unique_ptr<PowerPort> {
        if (SimPort::isSimName(portName))
            return std::make_unique<SimPort>();
        return std::make_unique<QtSerialPowerPort>();
    };
}

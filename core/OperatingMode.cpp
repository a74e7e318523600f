/*
 * Classifies regulation from readings against setpoints, with Near as the 99 % threshold of both
 * tests. With 12 V and 2 A set, 8 V at 2 A is CC and 12 V at 0.5 A is CV. A zero setpoint never
 * counts as reached, and both readings at their setpoints give Unknown.
 */
#include "core/OperatingMode.h"

namespace {
constexpr double Near = 0.99;

bool atSetpoint(double measured, double setpoint) { return setpoint > 0 && measured >= Near * setpoint; }
bool belowSetpoint(double measured, double setpoint) { return measured < Near * setpoint; }
} // namespace

OperatingMode inferOperatingMode(double measuredVolts, double measuredAmps, double setVolts, double setAmps)
{
    if (atSetpoint(measuredAmps, setAmps) && belowSetpoint(measuredVolts, setVolts))
        return OperatingMode::ConstantCurrent;
    if (atSetpoint(measuredVolts, setVolts) && belowSetpoint(measuredAmps, setAmps))
        return OperatingMode::ConstantVoltage;
    return OperatingMode::Unknown;
}

#pragma once

// The supply reports no regulation mode; it is inferred from the readings and setpoints.
enum class OperatingMode { Unknown, ConstantVoltage, ConstantCurrent };

// CC when the current is at (at least 99 % of) its limit while the voltage stays below
// 99 % of its setpoint; CV when the voltage is at its setpoint while the current stays
// below 99 % of its limit; neither otherwise (at 0 V and 0 A, say).
OperatingMode inferOperatingMode(double measuredVolts, double measuredAmps, double setVolts, double setAmps);

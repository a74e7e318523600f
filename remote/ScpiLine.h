#pragma once
#include "core/SetpointLimits.h"

#include <QByteArray>

// The server's own replies, in the SCPI error form.
namespace ScpiError {
inline const QByteArray CommandError = QByteArrayLiteral("-100,\"Command error\"");
inline const QByteArray SettingsConflict = QByteArrayLiteral("-221,\"Settings conflict\"");
inline const QByteArray DataOutOfRange = QByteArrayLiteral("-222,\"Data out of range\"");
inline const QByteArray HardwareError = QByteArrayLiteral("-240,\"Hardware error; no reply\"");
inline const QByteArray HardwareMissing = QByteArrayLiteral("-241,\"Hardware missing\"");
inline const QByteArray TooManyClients = QByteArrayLiteral("-310,\"System error; too many clients\"");
}

// What the server must know of a client's line before it may go to the instrument. The
// line itself is never changed; this only reads it.
struct ScpiLine {
    // The setting of the line's first command that the panel follows.
    enum class Setting { None, Voltage, Current, Output };

    bool query = false;        // holds "?" anywhere: exactly one reply line
    bool controlByte = false;  // holds a byte 0x00..0x1F other than tab, or 0x7F
    bool setsSomething = false; // its first command has no "?"
    bool errorQuery = false;   // the line is SYST:ERR? alone
    Setting setting = Setting::None;
    double value = 0;          // of VOLT or CURR; NaN when it is no plain number
    bool outputOn = false;     // of OUTP
};

// Reads a line without its LF; a CR right before the LF is dropped already.
ScpiLine readScpiLine(const QByteArray& line);

#pragma once
#include "link/HostLookup.h"
#include "link/PowerLink.h"

// "SIM" (any letter case) is the built-in simulated supply; "LAN" (any case) a supply on the
// LAN at the address lanAddress() gives (the settings' [Link] Address); "tcp://HOST[:PORT]" a
// supply at that address; every other name a serial device. lookups stand in for the
// system's resolver when given.
PowerLink::PortFactory defaultPortFactory(std::function<QString()> lanAddress = {}, HostLookupFactory lookups = {});

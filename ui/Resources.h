// The program's own resources: the data its module carries (the logo "QMPNG"). The backend reads
// them where the program's windows are made: from the module on Windows, from a table that a
// test fills in the headless backend. Never through os::, whose modules and resources may be a
// simulated machine's (setup-sim.exe).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct TResourceData {
    const uint8_t* Data = nullptr;  // valid while the program runs
    size_t Size = 0;
};

// The program's data resource (RT_RCDATA) of this name, case-insensitive as the system's are.
// Raises Exception "Resource NAME not found (error N)" with the system's error code when the
// program carries none, or "Resource NAME cannot be read (error N)".
TResourceData ProgramDataResource(const std::string& name);

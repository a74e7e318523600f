// Settings and parameter files.
#include "fuzz/FuzzInput.h"
#include "fuzz/ReaderChecks.h"

// Hands each input to readerchecks::settingsFile; verdict reports its outcome under the label
// "settings file".
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return readerchecks::verdict("settings file", readerchecks::settingsFile(readerchecks::input(data, size)));
}

// Plot files (*.plt), as the plot window opens them.
#include "fuzz/FuzzInput.h"
#include "fuzz/RecordChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return readerchecks::verdict("plot file", readerchecks::plotFile(readerchecks::input(data, size)));
}

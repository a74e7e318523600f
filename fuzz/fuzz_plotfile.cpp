// Plot files (*.plt), as the plot window opens them.
#include "fuzz/RecordChecks.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString fault = readerchecks::plotFile(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (!fault.isEmpty()) {
        std::fprintf(stderr, "plot file: %s\n", qPrintable(fault));
        std::abort();
    }
    return 0;
}

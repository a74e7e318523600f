// Report templates ("GoNGReport.frf").
#include "fuzz/RecordChecks.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString fault = readerchecks::reportTemplate(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (!fault.isEmpty()) {
        std::fprintf(stderr, "report template: %s\n", qPrintable(fault));
        std::abort();
    }
    return 0;
}

// The model table "PowerType.dat".
#include "fuzz/ReaderChecks.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString fault = readerchecks::modelTable(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (!fault.isEmpty()) {
        std::fprintf(stderr, "model table: %s\n", qPrintable(fault));
        std::abort();
    }
    return 0;
}

// The reply path: line assembly, the number reader and the reply handling, fed byte
// streams through an in-memory port (see readerchecks::ReplyRig for the input's form).
#include "fuzz/ReaderChecks.h"

#include <QCoreApplication>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {
readerchecks::ReplyRig* rig = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    new QCoreApplication(*argc, *argv);
    rig = new readerchecks::ReplyRig;
    return rig->isReady() ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString fault = rig->feed(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (!fault.isEmpty()) {
        std::fprintf(stderr, "reply path: %s\n", qPrintable(fault));
        std::abort();
    }
    return 0;
}

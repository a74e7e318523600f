// The reply path: line assembly, the number reader and the reply handling, fed byte
// streams through an in-memory port (see readerchecks::ReplyRig for the input's form).
#include "fuzz/FuzzInput.h"
#include "fuzz/ReaderChecks.h"

#include <QCoreApplication>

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
    return readerchecks::verdict("reply path", rig->feed(readerchecks::input(data, size)));
}

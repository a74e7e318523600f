// The model table "PowerType.dat".
#include "fuzz/FuzzInput.h"
#include "fuzz/ReaderChecks.h"

// Hands each input to readerchecks::modelTable; verdict reports its outcome under the label "model
// table".
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return readerchecks::verdict("model table", readerchecks::modelTable(readerchecks::input(data, size)));
}

// Report templates ("GoNGReport.frf").
#include "fuzz/FuzzInput.h"
#include "fuzz/RecordChecks.h"

// Hands each input to readerchecks::reportTemplate, which checks refusal reasons, page room and
// record placement.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return readerchecks::verdict("report template", readerchecks::reportTemplate(readerchecks::input(data, size)));
}

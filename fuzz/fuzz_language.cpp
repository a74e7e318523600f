// The language index "CountryName.Txt" and a language file, read from a program folder.
#include "fuzz/FuzzInput.h"
#include "fuzz/ReaderChecks.h"

#include <QTemporaryDir>

namespace {
std::unique_ptr<QTemporaryDir> folder;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Memory-backed when there is one: the files are rewritten for every input.
    const QString base = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    folder = std::make_unique<QTemporaryDir>(base + QStringLiteral("/kelvane-fuzz-XXXXXX"));
    return folder->isValid() ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return readerchecks::verdict("language files", readerchecks::languageFiles(readerchecks::input(data, size), folder->path()));
}

// The language index "CountryName.Txt" and a language file, read from a program folder.
#include "fuzz/ReaderChecks.h"

#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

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
    const QString fault = readerchecks::languageFiles(
        QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)), folder->path());
    if (!fault.isEmpty()) {
        std::fprintf(stderr, "language files: %s\n", qPrintable(fault));
        std::abort();
    }
    return 0;
}

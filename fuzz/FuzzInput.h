#pragma once
// The two ends of every fuzz target's run of one input: the bytes as the readers take
// them, and the verdict; a broken promise stops the run so that libFuzzer keeps the input.
#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace readerchecks {

inline QByteArray input(const uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

inline int verdict(const char* reader, const QString& fault)
{
    if (!fault.isEmpty()) {
        std::fprintf(stderr, "%s: %s\n", reader, qPrintable(fault));
        std::abort();
    }
    return 0;
}

} // namespace readerchecks

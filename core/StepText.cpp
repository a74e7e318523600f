#include "core/StepText.h"

#include "core/AnsiCodePage.h"

#include <cstring>

namespace {
// Every ANSI code page agrees with ASCII below 0x80, and step cells hold digits: no converter needed.
bool isAscii(const QByteArray& bytes)
{
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}
} // namespace

QString stepFieldText(const char* field, std::size_t size)
{
    const QByteArray bytes(field, qstrnlen(field, size));
    return isAscii(bytes) ? QString::fromLatin1(bytes) : fromAnsi(bytes);
}

void setStepFieldText(char* field, std::size_t size, const QString& text)
{
    const QByteArray bytes = toAnsi(text).left(size - 1);
    std::memset(field, 0, size);
    std::memcpy(field, bytes.constData(), bytes.size());
}

/*
 * Writes a line with one direct system call when the device allows it, then hands whatever is left
 * to the device's own write.
 */
#include "link/WriteAtOnce.h"

#include <QIODevice>

#include <cerrno>
#include <unistd.h>

qint64 writeAtOnce(QIODevice& device, int handle, const char* data, qsizetype size)
{
    qsizetype written = 0;
    if (handle >= 0 && device.bytesToWrite() == 0) {
        ssize_t n;
        do
            n = ::write(handle, data, size_t(size));
        while (n < 0 && errno == EINTR);
        written = n > 0 ? qsizetype(n) : 0;
    }
    if (written == size)
        return written;
    const qint64 rest = device.write(data + written, size - written);
    // If some bytes already went out directly, a device error still returns the count that was
    // sent.
    return rest < 0 ? (written > 0 ? written : rest) : written + rest;
}

#pragma once
#include <QtGlobal>

class QIODevice;

// Writes a short line with one system call when nothing waits in the device's own write
// buffer: that buffer would switch its write notifier on and off over two more passes of
// the event loop. What the system does not take at once (a full buffer, an error) goes the
// device's own way, which keeps the order, counts it as waiting and reports the error.
// `handle` is the device's descriptor (-1 when it has none: all goes the device's way).
qint64 writeAtOnce(QIODevice& device, int handle, const char* data, qsizetype size);

#pragma once
// CPU clocks and a plain wait for the benchmarks that drive a link in this process.
#include <QEventLoop>
#include <QTimer>

#include <ctime>

inline double cpuSecondsOf(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// The whole process's CPU time.
inline double cpuSeconds() { return cpuSecondsOf(CLOCK_PROCESS_CPUTIME_ID); }

// Lets the event loop run for ms milliseconds.
inline void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

#pragma once
// A tmpfs of its own for disks that are full or read-only. Mounting needs root; where it
// cannot be mounted, mounted stays false and the test says why it skips.
#include <QFile>
#include <QTemporaryDir>

#include <sys/mount.h>

struct SmallDisk {
    QTemporaryDir dir;
    bool mounted = false;
    explicit SmallDisk(const char* options, unsigned long flags = 0)
    {
        mounted = ::mount("tmpfs", QFile::encodeName(dir.path()).constData(), "tmpfs", flags, options) == 0;
    }
    ~SmallDisk()
    {
        if (mounted)
            ::umount2(QFile::encodeName(dir.path()).constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
};

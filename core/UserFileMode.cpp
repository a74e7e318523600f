#include "core/UserFileMode.h"

#include <QFile>

#include <sys/stat.h>

unsigned userFileMode()
{
    // The umask can only be read by setting it; set it straight back. All file writing
    // happens on the user-interface thread.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return 0666u & ~unsigned(mask);
}

bool applyUserFileMode(const QString& path)
{
    return ::chmod(QFile::encodeName(path).constData(), mode_t(userFileMode())) == 0;
}

#pragma once
#include <QString>

// Files the program writes for the user get the permissions the user's umask gives a new
// file (0666 less the umask), as any other program's would; temporary files start as 0600.
unsigned userFileMode();
// Sets path's permissions to userFileMode(); false when that fails.
bool applyUserFileMode(const QString& path);

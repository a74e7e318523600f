#pragma once
#include <QTemporaryDir>

// Qt's per-user settings (the file dialogs' last folder) in a folder of this test program's
// own, before the first use of them: the test programs run side by side and would otherwise
// see the folder another one chose a moment ago (Qt's test mode gives them one shared folder).
inline void keepUserSettingsApart()
{
    static QTemporaryDir folder;
    qputenv("XDG_CONFIG_HOME", folder.path().toLocal8Bit());
}

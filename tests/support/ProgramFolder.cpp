/*
 * Fills a temporary folder with copies of data files from the build's program folder, and can add
 * a Config.dat made by the build's config tool. Failed copies and tool runs are not reported: the
 * file simply stays absent.
 */
#include "support/ProgramFolder.h"

#include <QDir>
#include <QFile>
#include <QProcess>

ProgramFolder::ProgramFolder(bool withTexts)
{
    const QDir build(QStringLiteral(KELVANE_PROGRAM_DIR));
    QStringList names{QStringLiteral("PowerType.dat")};
    // Each language adds two files, its own name and the same name followed by " Messages".
    if (withTexts)
        for (const QString& language : {QStringLiteral("English (United States)"), QStringLiteral("German (Germany)"),
                 QStringLiteral("Chinese (Simplified)")})
            names << language << language + QStringLiteral(" Messages");
    if (withTexts)
        names << QStringLiteral("CountryName.Txt");
    for (const QString& name : std::as_const(names))
        QFile::copy(build.filePath(name), m_dir.filePath(name));
}

void ProgramFolder::writeConfig(const QString& portName) const
{
    QProcess::execute(QStringLiteral(KELVANE_BUILD_DIR "/data/kelvane-mkconfig"),
        {m_dir.filePath(QStringLiteral("Config.dat")), portName});
}

/*
 * Pairs the English message file with the user's message file position by position into a hash,
 * then answers tr() lookups from that hash. An empty result tells Qt to keep the English source
 * text.
 */
#include "settings/MessageTranslator.h"

#include "settings/TLoadSource.h"

#include <QDir>
#include <QFileInfo>

MessageTranslator::MessageTranslator(const QString& programDir, const QString& languageFile, int codePage, QObject* parent)
    : QTranslator(parent)
{
    const QDir dir(programDir);
    const QString english = dir.filePath(messagesFileName(TLoadSource::FallbackName));
    if (!QFileInfo::exists(english))
        return; // a program folder without messages: everything stays English
    m_problem = TLoadSource::readTextFile(english, codePage, m_english);
    if (languageFile.isEmpty() || languageFile == TLoadSource::FallbackName)
        return;
    const QString own = dir.filePath(messagesFileName(languageFile));
    if (!QFileInfo::exists(own))
        return;
    const QString problem = TLoadSource::readTextFile(own, codePage, m_translated);
    // A problem reading the English file is kept first; a problem with the user's file is reported
    // only when the English one was read without one.
    if (m_problem.isEmpty())
        m_problem = problem;
    // Pairing stops at the shorter list, and empty translations are skipped, so those messages
    // stay English.
    for (int k = 0; k < qMin(m_english.size(), m_translated.size()); ++k)
        if (!m_translated[k].isEmpty())
            m_translations.insert(m_english[k], m_translated[k]);
}

QString MessageTranslator::translate(const char*, const char* sourceText, const char*, int) const
{
    if (!sourceText || m_translations.isEmpty())
        return {};
    return m_translations.value(QString::fromUtf8(sourceText));
}

#pragma once
#include <QHash>
#include <QStringList>
#include <QTranslator>

/// The program's messages in the user's language. Each language file has a second file,
/// "<language file> Messages", of the same format: its text k translates text k of the
/// English one. The code keeps writing its messages in English through tr(); this translator finds the
/// English words' number and hands out the user's text of that number. Words the English
/// messages do not hold, or the user's file lacks, stay English.
class MessageTranslator : public QTranslator {
    Q_OBJECT
public:
    /// languageFile: the language file the text loader read (SourceName).
    MessageTranslator(const QString& programDir, const QString& languageFile, int codePage, QObject* parent = nullptr);

    QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr,
        int n = -1) const override;
    bool isEmpty() const override { return m_translations.isEmpty(); }

    static QString messagesFileName(const QString& languageFile) { return languageFile + QStringLiteral(" Messages"); }
    /// The English messages, in number order.
    const QStringList& englishTexts() const { return m_english; }
    const QStringList& translatedTexts() const { return m_translated; }
    /// Empty, or what went wrong reading the files.
    QString problem() const { return m_problem; }

private:
    QStringList m_english;
    QStringList m_translated;
    QHash<QString, QString> m_translations;
    QString m_problem;
};

/*
 * Picks the user's language file through an index file in the program folder and loads its texts.
 * SelectLanguage, run by the constructor, scans the index for the line whose first six characters
 * equal the language code and keeps that line's file name. LoadTexts then reads that file, or the
 * fallback when the file does not exist, into Texts through readTextFile. Selection and loading
 * problems are kept apart, and problem() reports the selection problem first.
 */
#include "settings/TLoadSource.h"

#include "core/AnsiCodePage.h"
#include "settings/LanguageId.h"

#include <QFile>
#include <QFileInfo>

#include <stdexcept>

namespace {

// Why a file could not be opened, in words a user understands.
QString openFailure(const QFile& file)
{
    // Tells a missing file apart from one that exists but cannot be opened, whose reason comes
    // from QFile.
    if (!QFileInfo::exists(file.fileName()))
        return QStringLiteral("the file was not found");
    return file.errorString();
}

// Reads exactly size bytes; false when the file ends (or fails) first.
bool readExactly(QFile& file, qint64 size, QByteArray& out)
{
    out = file.read(size);
    return out.size() == size;
}

quint16 littleEndian16(const QByteArray& two)
{
    // Each byte is cast to unsigned first, so a byte of 0x80 or more is not sign-extended; 0x34
    // then 0x12 gives 0x1234.
    return quint16(quint8(two[0]) | (quint8(two[1]) << 8));
}

} // namespace

TLoadSource::TLoadSource(const QString& programDir, quint16 languageId, int codePage)
    : m_programDir(programDir)
    , m_languageCode(languageCode(languageId))
    , m_codePage(codePage)
{
    SourceName = SelectLanguage();
}

QString TLoadSource::SelectLanguage()
{
    Found = false;
    m_selectProblem.clear();

    QFile index(m_programDir + QLatin1Char('/') + IndexFileName);
    if (!index.open(QIODevice::ReadOnly)) {
        m_selectProblem = QStringLiteral("The language index \"%1\" could not be opened: %2.")
                              .arg(index.fileName(), openFailure(index));
        return {};
    }

    bool matched = false;
    while (!index.atEnd()) {
        QByteArray raw = index.readLine();
        // An empty read with an error set means the read failed rather than reached the end; the
        // loop stops and the error is reported below.
        if (raw.isEmpty() && index.error() != QFileDevice::NoError)
            break;
        if (raw.endsWith('\n'))
            raw.chop(1);
        if (raw.endsWith('\r'))
            raw.chop(1);
        // File names are written as the file system spells them.
        const QString line = QFile::decodeName(raw);
        // A usable line holds a six-character code, one separator character at position 6, and a
        // name from position 7 on.
        if (line.size() < 8)
            continue;
        Country.Code = line.left(6);
        Country.Name = line.mid(7);
        if (Country.Code == m_languageCode) {
            matched = true;
            break;
        }
    }
    if (index.error() != QFileDevice::NoError) {
        m_selectProblem = QStringLiteral("The language index \"%1\" could not be read: %2.")
                              .arg(index.fileName(), index.errorString());
        return {};
    }
    if (!matched)
        return {};

    // The matched name is returned even when no such file exists; Found records whether it does,
    // and LoadTexts falls back on that.
    Found = QFileInfo(m_programDir + QLatin1Char('/') + Country.Name).isFile();
    return Country.Name;
}

void TLoadSource::LoadTexts()
{
    Texts.clear();
    m_loadProblem.clear();
    // Without a readable index nothing is loaded: the windows keep their built-in words.
    if (!m_selectProblem.isEmpty())
        return;
    // SourceName becomes the fallback, so later messages and GetText errors name the file that was
    // actually read.
    if (!Found)
        SourceName = FallbackName;

    m_loadProblem = readTextFile(m_programDir + QLatin1Char('/') + SourceName, m_codePage, Texts);
}

QString TLoadSource::readTextFile(const QString& path, int codePage, QStringList& texts)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("The language file \"%1\" could not be opened: %2.").arg(file.fileName(), openFailure(file));

    QByteArray field;
    if (!readExactly(file, 2, field))
        return QStringLiteral("The language file \"%1\" is too short to hold a text count.").arg(file.fileName());
    // Only the low byte counts; it is the number of texts plus one.
    const int countByte = quint8(field[0]);
    if (countByte <= 1)
        return QStringLiteral("The language file \"%1\" holds no texts (its count byte is %2).")
            .arg(file.fileName())
            .arg(countByte);

    // Each text is a 2-byte little-endian length followed by that many ANSI bytes; a count byte of
    // 4 reads three texts.
    for (int k = 0; k < countByte - 1; ++k) {
        QByteArray text;
        if (!readExactly(file, 2, field) || !readExactly(file, littleEndian16(field), text)) {
            // texts keeps the complete texts read before the cut, so a short file still yields
            // texts 0 to k-1.
            return k == 0
                ? QStringLiteral("The language file \"%1\" ends before text 0 is complete, so none of its texts could be read.")
                      .arg(file.fileName())
                : QStringLiteral("The language file \"%1\" ends before text %2 is complete; only texts 0 to %3 were read.")
                      .arg(file.fileName())
                      .arg(k)
                      .arg(k - 1);
        }
        texts.append(fromAnsi(text, codePage));
    }
    return {};
}

QString TLoadSource::GetText(int index) const
{
    if (!hasText(index)) {
        const std::string message = QStringLiteral("Text %1 is not in the language file \"%2\" (it holds %3 texts).")
                                        .arg(index)
                                        .arg(SourceName)
                                        .arg(Texts.size())
                                        .toStdString();
        throw std::out_of_range(message);
    }
    return Texts.at(index);
}

bool TLoadSource::hasText(int index) const
{
    return index >= 0 && index < Texts.size();
}

int TLoadSource::textCount() const
{
    return int(Texts.size());
}

QString TLoadSource::problem() const
{
    return m_selectProblem.isEmpty() ? m_loadProblem : m_selectProblem;
}

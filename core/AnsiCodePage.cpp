/*
 * Converts the program's 8-bit file text between a Windows ANSI code page and Qt strings through
 * iconv. The code page in force is cached in one file-level variable: ansiCodePage derives it from
 * the system locale on first use unless setAnsiCodePage has stored one, and fromAnsi and toAnsi
 * take it as their default. Both conversions skip iconv when the text is pure ASCII. Otherwise
 * they go through UTF-8, and convert puts a marker in place of each unconvertible unit instead of
 * failing.
 */
#include "core/AnsiCodePage.h"

#include <iconv.h>
#include <cerrno>

namespace {

// 0 means not yet chosen; any other value is returned as it stands by ansiCodePage.
int g_codePage = 0;

// Maps a Windows code page number to a name iconv knows: 936 and 950 have names of their own, and
// every other number becomes CP followed by it, so 1251 gives CP1251.
QByteArray iconvName(int codePage)
{
    switch (codePage) {
    case 936: return "GBK";
    case 950: return "BIG5";
    default: return "CP" + QByteArray::number(codePage);
    }
}

// Converts with iconv, replacing what cannot be converted by '?' instead of failing.
QByteArray convert(const QByteArray& input, const QByteArray& from, const QByteArray& to, bool intoAnsi)
{
    iconv_t cd = iconv_open(to.constData(), from.constData());
    // If iconv does not know either name, the result is empty, so fromAnsi returns an empty string
    // and toAnsi empty bytes.
    if (cd == iconv_t(-1))
        return {};
    QByteArray out;
    out.reserve(input.size() * 2 + 8);
    char* in = const_cast<char*>(input.constData());
    size_t inLeft = input.size();
    // Output is taken in 256-byte chunks. E2BIG only means the chunk is full, so the loop appends
    // it and calls iconv again from where the input pointer stopped.
    char buffer[256];
    while (inLeft > 0) {
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        const size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        // Whatever iconv wrote before stopping is kept, also when it stopped on an error.
        out.append(buffer, outPtr - buffer);
        if (rc == size_t(-1) && errno != E2BIG) {
            // An unconvertible or cut sequence: skip one input unit and mark it.
            out.append(intoAnsi ? QByteArray("?") : QByteArray("\xEF\xBF\xBD"));
            if (intoAnsi) {
                // UTF-8 input: skip the whole code point.
                size_t n = 1;
                // Skips the lead byte and every continuation byte (10xxxxxx) after it, so one
                // multi-byte character yields a single ?.
                while (n < inLeft && (static_cast<unsigned char>(in[n]) & 0xC0) == 0x80)
                    ++n;
                in += n;
                inLeft -= n;
            } else {
                // Towards UTF-8 one byte is skipped per marker, so each bad byte gets its own
                // marker.
                ++in;
                --inLeft;
            }
        }
    }
    iconv_close(cd);
    return out;
}

} // namespace

int ansiCodePageForLocale(const QLocale& locale)
{
    switch (locale.language()) {
    case QLocale::Chinese:
        return (locale.territory() == QLocale::Taiwan || locale.territory() == QLocale::HongKong
                   || locale.territory() == QLocale::Macau || locale.script() == QLocale::TraditionalChineseScript)
            ? 950 : 936;
    case QLocale::Japanese: return 932;
    case QLocale::Korean: return 949;
    case QLocale::Russian: case QLocale::Ukrainian: case QLocale::Bulgarian:
    case QLocale::Belarusian: case QLocale::Serbian: case QLocale::Macedonian:
        return 1251;
    case QLocale::Polish: case QLocale::Czech: case QLocale::Slovak: case QLocale::Hungarian:
    case QLocale::Slovenian: case QLocale::Croatian: case QLocale::Romanian:
        return 1250;
    case QLocale::Greek: return 1253;
    case QLocale::Turkish: return 1254;
    case QLocale::Hebrew: return 1255;
    case QLocale::Arabic: return 1256;
    case QLocale::Lithuanian: case QLocale::Latvian: case QLocale::Estonian: return 1257;
    case QLocale::Vietnamese: return 1258;
    case QLocale::Thai: return 874;
    default: return 1252;
    }
}

// After setAnsiCodePage(0), the next call derives the page from the system locale again.
int ansiCodePage()
{
    if (g_codePage == 0)
        g_codePage = ansiCodePageForLocale(QLocale::system());
    return g_codePage;
}

void setAnsiCodePage(int codePage) { g_codePage = codePage; }

QString fromAnsi(const QByteArray& bytes, int codePage)
{
    bool ascii = true;
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    // Input with no byte of 0x80 or above is read as Latin-1 directly, without iconv.
    if (ascii)
        return QString::fromLatin1(bytes);
    return QString::fromUtf8(convert(bytes, iconvName(codePage), "UTF-8", false));
}

QByteArray toAnsi(const QString& text, int codePage)
{
    bool ascii = true;
    for (QChar c : text)
        if (c.unicode() >= 0x80) {
            ascii = false;
            break;
        }
    // Text with no character above 0x7F converts byte for byte. Otherwise its UTF-8 form goes to
    // iconv, and characters the page lacks become ?.
    if (ascii)
        return text.toLatin1();
    return convert(text.toUtf8(), "UTF-8", iconvName(codePage), true);
}

/*
 * Reads the line-based report template into a ReportTemplate and lays out pages from it.
 * parseReportTemplate first limits and decodes the bytes, then splits each line into tokens. It
 * requires the signature line before anything else and then accepts page, font, band and memo
 * lines; a memo joins the band named most recently. Only when all lines are read does it check
 * that a record band exists and that the first and last page can hold their bands. layoutReport
 * turns such a template and a record count into pages of placed bands, which the renderer paints.
 */
#include "records/ReportTemplate.h"

#include <QHash>
#include <QLocale>
#include <QStringDecoder>

#include <cmath>

namespace {

// These limits cap the memory and time that a single file can cost.
constexpr qsizetype MaxTemplateBytes = 1 << 20;
constexpr int MaxMemos = 2000;
constexpr int MaxTextLength = 2000;
// Used both for memo geometry and band heights, so no length read from a template can exceed 2000
// mm.
constexpr double MaxLength = 2000; // mm: larger than any page

// quoted tells a quoted word from a bare one, so a quoted "bold" or keyword is text, never a flag
// or a keyword.
struct Token {
    QString key;   // for key=value; empty for a plain word
    QString value; // the word, or the value after '='
    bool quoted = false;
};

// Splits one line into words; "quoted text" may hold spaces and the escapes \" \\ \n.
bool tokenize(const QString& line, QList<Token>& tokens, QString& problem)
{
    // Example: text="a b" bold gives {key "text", value "a b", quoted} and {plain "bold"}. Only
    // the first '=' after a non-empty start splits a key, so a=b=c is key "a", value "b=c". A
    // leading "=x" stays a plain word. Quotes may sit inside a word: ab"c d"e becomes "abc de".
    qsizetype i = 0;
    const qsizetype n = line.size();
    while (i < n) {
        while (i < n && line[i].isSpace())
            ++i;
        if (i >= n)
            break;
        Token token;
        QString word;
        while (i < n && !line[i].isSpace()) {
            const QChar c = line[i];
            if (c == u'=' && token.key.isEmpty() && !token.quoted && !word.isEmpty()) {
                token.key = word;
                word.clear();
                ++i;
            } else if (c == u'"') {
                ++i;
                bool closed = false;
                while (i < n) {
                    QChar q = line[i++];
                    if (q == u'"') {
                        closed = true;
                        break;
                    }
                    // A backslash keeps the next character as it is, except n, which becomes a
                    // newline.
                    if (q == u'\\' && i < n) {
                        q = line[i++];
                        if (q == u'n')
                            q = u'\n';
                    }
                    word += q;
                }
                // A line ending inside quotes, or in a lone backslash inside quotes, fails the
                // whole line.
                if (!closed) {
                    problem = QStringLiteral("a quoted text is not closed");
                    return false;
                }
                token.quoted = true;
            } else {
                word += c;
                ++i;
            }
        }
        token.value = word;
        tokens.append(token);
    }
    return true;
}

// The C locale reads "7.5" the same under any user locale. NaN, infinities and values outside
// [low, high] are rejected, and out is changed only on success.
bool readNumber(const QString& text, double low, double high, double& out)
{
    bool ok = false;
    const double v = QLocale::c().toDouble(text, &ok);
    if (!ok || !std::isfinite(v) || v < low || v > high)
        return false;
    out = v;
    return true;
}

bool validName(const QString& name)
{
    // From 1 to 64 characters.
    if (name.isEmpty() || name.size() > 64)
        return false;
    // isLetterOrNumber alone would accept non-ASCII letters; the check above 127 keeps names to
    // ASCII letters, digits and '_'.
    for (QChar c : name)
        if (!(c.isLetterOrNumber() || c == u'_') || c.unicode() > 127)
            return false;
    return true;
}

bool readColor(const QString& text, QColor& out)
{
    // Only the six-digit form is accepted. Example: "#ff8000" becomes 0xFFFF8000, since the alpha
    // byte is always forced opaque.
    if (text.size() != 7 || !text.startsWith(u'#'))
        return false;
    bool ok = false;
    const uint rgb = text.mid(1).toUInt(&ok, 16);
    if (!ok)
        return false;
    out = QColor::fromRgb(QRgb(0xFF000000u | rgb));
    return true;
}

// Keys are lower case; callers lower-case the word first, so "A4" and "a4" both match.
const QHash<QString, QPageSize::PageSizeId>& pageSizes()
{
    static const QHash<QString, QPageSize::PageSizeId> sizes = {
        {QStringLiteral("a3"), QPageSize::A3},       {QStringLiteral("a4"), QPageSize::A4},
        {QStringLiteral("a5"), QPageSize::A5},       {QStringLiteral("b5"), QPageSize::B5},
        {QStringLiteral("letter"), QPageSize::Letter}, {QStringLiteral("legal"), QPageSize::Legal},
    };
    return sizes;
}

const QHash<QString, ReportBand::Kind>& bandKinds()
{
    static const QHash<QString, ReportBand::Kind> kinds = {
        {QStringLiteral("title"), ReportBand::Title},     {QStringLiteral("header"), ReportBand::Header},
        {QStringLiteral("record"), ReportBand::Record},   {QStringLiteral("summary"), ReportBand::Summary},
        {QStringLiteral("footer"), ReportBand::Footer},
    };
    return kinds;
}

// Reads the attributes after "memo NAME X Y W H".
bool readMemoAttributes(const QList<Token>& tokens, qsizetype from, ReportMemo& memo, QString& problem)
{
    // Attributes may come in any order, and a later one overwrites an earlier one. Flags are bare
    // unquoted words; the rest are key=value, with keys in any letter case. Anything else fails
    // the memo.
    for (qsizetype i = from; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        const QString key = t.key.toLower();
        const QString word = t.value.toLower();
        if (t.key.isEmpty() && !t.quoted && word == u"bold")
            memo.bold = true;
        else if (t.key.isEmpty() && !t.quoted && word == u"italic")
            memo.italic = true;
        else if (t.key.isEmpty() && !t.quoted && word == u"frame")
            memo.frame = true;
        else if (key == u"text") {
            if (t.value.size() > MaxTextLength) {
                problem = QStringLiteral("the text is longer than %1 characters").arg(MaxTextLength);
                return false;
            }
            memo.text = t.value;
        } else if (key == u"align") {
            if (word == u"left")
                memo.align = Qt::AlignLeft;
            else if (word == u"center" || word == u"centre")
                memo.align = Qt::AlignHCenter;
            else if (word == u"right")
                memo.align = Qt::AlignRight;
            else {
                problem = QStringLiteral("align must be left, center or right, not \"%1\"").arg(t.value);
                return false;
            }
        } else if (key == u"size") {
            // The memo's size cannot be set to 0 here, so 0 (the template's size) is only ever the
            // default.
            if (!readNumber(t.value, 1, 200, memo.fontSize)) {
                problem = QStringLiteral("size must be a number of points from 1 to 200, not \"%1\"").arg(t.value);
                return false;
            }
        } else if (key == u"fill" || key == u"color") {
            QColor color;
            if (!readColor(t.value, color)) {
                problem = QStringLiteral("%1 must be a colour written #RRGGBB, not \"%2\"").arg(key, t.value);
                return false;
            }
            (key == u"fill" ? memo.fill : memo.color) = color;
        } else {
            problem = QStringLiteral("unknown memo attribute \"%1\"").arg(t.key.isEmpty() ? t.value : t.key);
            return false;
        }
    }
    return true;
}

} // namespace

// Looks in every band, comparing names exactly, letter case included.
bool ReportTemplate::hasMemo(const QString& name) const
{
    for (const auto& band : bands)
        if (band)
            for (const ReportMemo& memo : band->memos)
                if (memo.name == name)
                    return true;
    return false;
}

QSizeF ReportTemplate::pageSizeMm() const
{
    // Example: A4 is 210 × 297 mm, which landscape returns as 297 × 210.
    QSizeF size = QPageSize(pageSize).size(QPageSize::Millimeter);
    return orientation == QPageLayout::Landscape ? size.transposed() : size;
}

std::optional<ReportTemplate> parseReportTemplate(const QByteArray& bytes, QString* error)
{
    auto fail = [error](int line, const QString& problem) -> std::optional<ReportTemplate> {
        if (error)
            *error = line > 0 ? QStringLiteral("line %1: %2").arg(line).arg(problem) : problem;
        return std::nullopt;
    };
    // Checked on the raw bytes, before any decoding work is spent.
    if (bytes.size() > MaxTemplateBytes)
        return fail(0, QStringLiteral("the file is larger than a report template can be (1 MB)"));
    if (bytes.contains('\0'))
        return fail(0, QStringLiteral("the file is not text"));
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(bytes);
    // Any malformed UTF-8 sequence rejects the file, rather than being replaced silently.
    if (decoder.hasError())
        return fail(0, QStringLiteral("the file is not UTF-8 text"));

    ReportTemplate report;
    bool signatureSeen = false;
    bool pageSeen = false;
    ReportBand* band = nullptr;
    int memoCount = 0;
    QHash<QString, int> memoLines;
    // Lines are split on '\n' and a trailing '\r' is dropped, so files with CRLF endings read the
    // same.
    const QStringList lines = text.split(u'\n');
    for (int index = 0; index < lines.size(); ++index) {
        const int lineNo = index + 1;
        QString line = lines[index];
        if (line.endsWith(u'\r'))
            line.chop(1);
        const QString trimmed = line.trimmed();
        // Only whole lines starting with '#' are comments; a '#' inside a line stays text, which
        // is what lets fill=#RRGGBB work.
        if (trimmed.isEmpty() || trimmed.startsWith(u'#'))
            continue;
        QList<Token> tokens;
        QString problem;
        if (!tokenize(trimmed, tokens, problem))
            return fail(lineNo, problem);
        // tokens is never empty here, because the trimmed line is not. A key=value or quoted first
        // word gives no keyword and falls through to the unknown-line error.
        const QString keyword = tokens[0].key.isEmpty() && !tokens[0].quoted ? tokens[0].value.toLower() : QString();

        // The signature must be the first non-blank, non-comment line, with exactly one more
        // token, "1".
        if (!signatureSeen) {
            if (keyword != u"kelvane-report")
                return fail(lineNo, QStringLiteral("a report template begins with the line \"kelvane-report 1\""));
            if (tokens.size() != 2 || tokens[1].value != u"1")
                return fail(lineNo, QStringLiteral("only version 1 of the template format is known"));
            signatureSeen = true;
            continue;
        }

        // True only for exactly count arguments after the keyword, none of them key=value.
        auto plainArgs = [&](qsizetype count) {
            if (tokens.size() != count + 1)
                return false;
            for (qsizetype i = 1; i < tokens.size(); ++i)
                if (!tokens[i].key.isEmpty())
                    return false;
            return true;
        };

        if (keyword == u"page") {
            if (pageSeen)
                return fail(lineNo, QStringLiteral("\"page\" is given twice"));
            if (!plainArgs(3))
                return fail(lineNo, QStringLiteral("write \"page SIZE ORIENTATION MARGIN\", e.g. \"page A4 portrait 15\""));
            const QString size = tokens[1].value.toLower();
            if (!pageSizes().contains(size))
                return fail(lineNo, QStringLiteral("unknown page size \"%1\" (A3, A4, A5, B5, Letter, Legal)").arg(tokens[1].value));
            report.pageSize = pageSizes().value(size);
            const QString orientation = tokens[2].value.toLower();
            if (orientation == u"portrait")
                report.orientation = QPageLayout::Portrait;
            else if (orientation == u"landscape")
                report.orientation = QPageLayout::Landscape;
            else
                return fail(lineNo, QStringLiteral("the orientation is portrait or landscape, not \"%1\"").arg(tokens[2].value));
            // 0 to 100 mm, applied to all four sides.
            if (!readNumber(tokens[3].value, 0, 100, report.margin))
                return fail(lineNo, QStringLiteral("the margin must be 0 to 100 mm, not \"%1\"").arg(tokens[3].value));
            pageSeen = true;
        } else if (keyword == u"font") {
            // The family may be quoted so it can hold spaces. A later font line replaces an
            // earlier one.
            if (!plainArgs(2) || tokens[1].value.trimmed().isEmpty())
                return fail(lineNo, QStringLiteral("write \"font \\\"FAMILY\\\" SIZE\", e.g. font \"DejaVu Sans\" 9"));
            report.fontFamily = tokens[1].value;
            if (!readNumber(tokens[2].value, 1, 200, report.fontSize))
                return fail(lineNo, QStringLiteral("the font size must be 1 to 200 points, not \"%1\"").arg(tokens[2].value));
        } else if (keyword == u"band") {
            if (!plainArgs(2))
                return fail(lineNo, QStringLiteral("write \"band KIND HEIGHT\", e.g. \"band record 7\""));
            const QString kindName = tokens[1].value.toLower();
            if (!bandKinds().contains(kindName))
                return fail(lineNo, QStringLiteral("unknown band \"%1\" (title, header, record, summary, footer)").arg(tokens[1].value));
            const ReportBand::Kind kind = bandKinds().value(kindName);
            // Each kind may appear only once, since bands holds one slot per kind.
            if (report.bands[kind])
                return fail(lineNo, QStringLiteral("the %1 band is given twice").arg(kindName));
            ReportBand newBand;
            newBand.kind = kind;
            // readNumber admits 0, so the extra test is what makes the height strictly positive.
            if (!readNumber(tokens[2].value, 0, MaxLength, newBand.height) || newBand.height <= 0)
                return fail(lineNo, QStringLiteral("a band's height must be more than 0 mm, not \"%1\"").arg(tokens[2].value));
            report.bands[kind] = newBand;
            // band points into report.bands, and the memo lines that follow are appended there
            // until the next band line.
            band = &*report.bands[kind];
        } else if (keyword == u"memo") {
            if (!band)
                return fail(lineNo, QStringLiteral("a memo belongs to a band: write a \"band\" line first"));
            if (tokens.size() < 6)
                return fail(lineNo, QStringLiteral("write \"memo NAME X Y WIDTH HEIGHT\" and then its attributes"));
            ReportMemo memo;
            memo.name = tokens[1].value;
            if (!tokens[1].key.isEmpty() || !validName(memo.name))
                return fail(lineNo, QStringLiteral("a memo's name is letters, digits and _ (up to 64), not \"%1\"").arg(memo.name));
            // Names must be unique across all bands, letter case included; the error quotes the
            // line of the first use.
            if (memoLines.contains(memo.name))
                return fail(lineNo, QStringLiteral("the memo name \"%1\" is already used on line %2")
                                        .arg(memo.name)
                                        .arg(memoLines.value(memo.name)));
            double geometry[4];
            // Each of X, Y, W and H must be a plain number from 0 to MaxLength mm; it is not
            // compared with the band or page size.
            for (int i = 0; i < 4; ++i)
                if (!tokens[2 + i].key.isEmpty() || !readNumber(tokens[2 + i].value, 0, MaxLength, geometry[i]))
                    return fail(lineNo, QStringLiteral("memo %1: position and size are numbers of mm from 0 to %2, not \"%3\"")
                                            .arg(memo.name)
                                            .arg(MaxLength)
                                            .arg(tokens[2 + i].value));
            memo.rect = QRectF(geometry[0], geometry[1], geometry[2], geometry[3]);
            if (!readMemoAttributes(tokens, 6, memo, problem))
                return fail(lineNo, QStringLiteral("memo %1: %2").arg(memo.name, problem));
            // Counted only after the memo has been read without error.
            if (++memoCount > MaxMemos)
                return fail(lineNo, QStringLiteral("more than %1 memos").arg(MaxMemos));
            memoLines.insert(memo.name, lineNo);
            band->memos.append(memo);
        } else {
            return fail(lineNo, QStringLiteral("unknown line \"%1\" (page, font, band or memo expected)").arg(trimmed.left(40)));
        }
    }
    if (!signatureSeen)
        return fail(0, QStringLiteral("the file is empty; a report template begins with the line \"kelvane-report 1\""));
    // Without a record band no record could ever be printed.
    if (!report.bands[ReportBand::Record])
        return fail(0, QStringLiteral("the template has no record band"));

    // The first page must hold its bands and one record, or no record could ever be printed.
    const double content = report.pageSizeMm().height() - 2 * report.margin;
    // Example: A4 portrait with a 15 mm margin leaves 180 × 267 mm.
    if (report.pageSizeMm().width() - 2 * report.margin <= 0 || content <= 0)
        return fail(0, QStringLiteral("the margins leave no room on the page"));
    auto height = [&](ReportBand::Kind kind) { return report.bands[kind] ? report.bands[kind]->height : 0.0; };
    // The first page must hold the title, header, footer and one record. The last page must hold
    // the header, summary and footer; the 1e-6 allows for rounding in the sums.
    const double firstPage = height(ReportBand::Title) + height(ReportBand::Header) + height(ReportBand::Record)
        + height(ReportBand::Footer);
    const double lastPage = height(ReportBand::Header) + height(ReportBand::Summary) + height(ReportBand::Footer);
    if (content <= 0 || firstPage > content + 1e-6 || lastPage > content + 1e-6)
        return fail(0, QStringLiteral("the bands are taller than the page (%1 mm between the margins)").arg(std::max(content, 0.0)));
    return report;
}

// Example: content 267 mm, header 10, record 7, footer 10, no title. The footer starts at 257,
// records start at 10, and 35 fit (10 + 35 × 7 = 255; one more would end at 262), so 35 records go
// on each page.
QList<ReportPage> layoutReport(const ReportTemplate& report, int recordCount, double contentHeight)
{
    auto height = [&](ReportBand::Kind kind) { return report.bands[kind] ? report.bands[kind]->height : 0.0; };
    const double footer = height(ReportBand::Footer);
    const double bottom = contentHeight - footer; // where the footer begins
    const bool hasRecordBand = report.bands[ReportBand::Record].has_value();

    QList<ReportPage> pages;
    ReportPage page;
    double y = 0;
    int firstOnPage = 0;
    // The title goes only on the first page, since pages is still empty then. The header prints
    // the first record of its page; on a page that starts after all records it prints the last
    // one, or -1 when there are none.
    auto startPage = [&](int current) {
        page.clear();
        y = 0;
        firstOnPage = current;
        if (pages.isEmpty() && report.bands[ReportBand::Title]) {
            page.append({ReportBand::Title, y, recordCount > 0 ? 0 : -1});
            y += height(ReportBand::Title);
        }
        if (report.bands[ReportBand::Header]) {
            page.append({ReportBand::Header, y, current < recordCount ? current : recordCount - 1});
            y += height(ReportBand::Header);
        }
    };
    // The footer carries the page's last record. On an overfull page it goes below the content
    // instead of over it, because its top is the larger of y and bottom.
    auto endPage = [&](int lastRecord) {
        if (report.bands[ReportBand::Footer])
            page.append({ReportBand::Footer, std::max(y, bottom), lastRecord});
        pages.append(page);
    };

    startPage(0);
    if (hasRecordBand) {
        const double recordHeight = height(ReportBand::Record);
        for (int r = 0; r < recordCount; ++r) {
            // The r > firstOnPage test keeps at least one record on each page, so a record band
            // taller than the page cannot make the loop start empty pages forever.
            if (y + recordHeight > bottom + 1e-6 && r > firstOnPage) {
                endPage(r - 1);
                startPage(r);
            }
            page.append({ReportBand::Record, y, r});
            y += recordHeight;
        }
    }
    // -1 when there are no records.
    const int last = recordCount - 1;
    if (report.bands[ReportBand::Summary]) {
        // The summary moves to a page of its own only when it does not fit and records exist; with
        // no records it stays on the single page.
        if (y + height(ReportBand::Summary) > bottom + 1e-6 && hasRecordBand && recordCount > 0) {
            endPage(last);
            startPage(recordCount);
        }
        page.append({ReportBand::Summary, y, last});
        y += height(ReportBand::Summary);
    }
    // The last page is always added, so the result holds at least one page even with no records.
    endPage(last);
    return pages;
}

/*
 * Turns a parsed template and a table of records into painted pages on a printer or other paged
 * device. Before painting, each memo's text is compiled once into literal pieces and placeholders,
 * and its font and metrics are built, grouped by band kind. layoutReport then decides where each
 * band lands on each page. The page loop walks those placed bands, maps each memo's millimetre
 * rectangle to device pixels, then fills, frames and writes its text. renderReport measures the
 * paper from the device's current page layout, so applyReportPageLayout is what makes that paper
 * the template's.
 */
#include "records/ReportRenderer.h"

#include <QTextOption>

#include <QDate>
#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPagedPaintDevice>
#include <QPrinter>

namespace {

// A text too wide for its memo is drawn smaller, but not below this.
constexpr double MinimumPointSize = 6;

// A memo's text cut into literal pieces and placeholders, so a page of records costs no parsing.
struct Piece {
    // field is meaningful only for Field pieces: it is the column index into each row. text is
    // used only by Literal pieces.
    enum Kind { Literal, Field, Page, Pages, Table, Date, Records } kind = Literal;
    QString text;
    int field = -1;
};

// Example: "No [Name] of [Pages]" with fields {"ID","Name"} gives Literal "No ", Field 1, Literal
// " of ", Pages. The keywords win over a field of the same name, and field names match in any
// letter case. With several matching fields the last one wins, because the loop does not stop. An
// unclosed "[" leaves the rest as literal text.
QList<Piece> compileText(const QString& text, const QStringList& fields)
{
    QList<Piece> pieces;
    qsizetype i = 0;
    QString literal;
    while (i < text.size()) {
        const qsizetype open = text.indexOf(u'[', i);
        const qsizetype close = open < 0 ? -1 : text.indexOf(u']', open + 1);
        if (open < 0 || close < 0) {
            literal += text.mid(i);
            break;
        }
        literal += text.mid(i, open - i);
        const QString name = text.mid(open + 1, close - open - 1);
        Piece piece;
        const QString key = name.toLower();
        if (key == u"page")
            piece.kind = Piece::Page;
        else if (key == u"pages")
            piece.kind = Piece::Pages;
        else if (key == u"table")
            piece.kind = Piece::Table;
        else if (key == u"date")
            piece.kind = Piece::Date;
        else if (key == u"records")
            piece.kind = Piece::Records;
        else {
            // A bracketed name that matches no field keeps piece.field at -1, which the next check
            // turns back into literal text.
            piece.kind = Piece::Field;
            for (int f = 0; f < fields.size(); ++f)
                if (fields[f].compare(name, Qt::CaseInsensitive) == 0)
                    piece.field = f;
        }
        if (piece.kind == Piece::Field && piece.field < 0) {
            // Adjacent literal runs, including such unmatched brackets, are gathered in literal so
            // that they become one Literal piece.
            literal += text.mid(open, close - open + 1); // not a placeholder: printed as written
        } else {
            // The pending literal is flushed before the placeholder, so the pieces keep the order
            // of the text.
            if (!literal.isEmpty())
                pieces.append({Piece::Literal, literal, -1});
            literal.clear();
            pieces.append(piece);
        }
        i = close + 1;
    }
    if (!literal.isEmpty())
        pieces.append({Piece::Literal, literal, -1});
    return pieces;
}

// metrics are built against the target device, so the widths they give are in the device pixels
// used for placing text.
struct PreparedMemo {
    const ReportMemo* memo;
    QList<Piece> pieces;
    QFont font;
    bool judgement;
    std::optional<QFontMetricsF> metrics;
};

} // namespace

void applyReportPageLayout(QPagedPaintDevice* device, const ReportTemplate& report)
{
    // Full-page mode makes the printer's origin the paper's corner rather than its printable area,
    // so the renderer's own margin arithmetic places memos where the template says.
    if (auto* printer = dynamic_cast<QPrinter*>(device))
        printer->setFullPage(true);
    device->setPageLayout(QPageLayout(QPageSize(report.pageSize), report.orientation, QMarginsF(0, 0, 0, 0)));
}

bool renderReport(QPagedPaintDevice* device, const ReportTemplate& report, const ReportData& data, QString* error,
                  const std::function<bool(int done, int total)>& progress)
{
    // Device pixels per millimetre: at 300 dpi this is about 11.81.
    const double perMm = device->logicalDpiY() / 25.4;
    const QRectF paper = device->pageLayout().fullRect(QPageLayout::Millimeter);
    const double margin = report.margin;
    // In mm, like the bands: this is what layoutReport fills, with the margin taken from top and
    // bottom.
    const double contentHeight = paper.height() - 2 * margin;

    // The judgement memo reads the last field called PASS, in any letter case; -1 when there is
    // none.
    int passField = -1;
    for (int f = 0; f < data.fields.size(); ++f)
        if (data.fields[f].compare(QStringLiteral("PASS"), Qt::CaseInsensitive) == 0)
            passField = f;

    // Indexed by band kind so that a placed band finds its memos without searching. The memo
    // pointers point into report, which outlives this call.
    std::array<QList<PreparedMemo>, ReportBand::KindCount> prepared;
    for (const auto& band : report.bands) {
        if (!band)
            continue;
        for (const ReportMemo& memo : band->memos) {
            QFont font(report.fontFamily);
            font.setPointSizeF(memo.fontSize > 0 ? memo.fontSize : report.fontSize);
            font.setBold(memo.bold);
            font.setItalic(memo.italic);
            prepared[band->kind].append(
                {&memo, compileText(memo.text, data.fields), font, memo.name == JudgementMemoName, QFontMetricsF(font, device)});
        }
    }

    // The page list is known before painting starts, so [Pages] can print the total on page 1.
    const QList<ReportPage> pages = layoutReport(report, int(data.rows.size()), contentHeight);
    QPainter painter;
    if (!painter.begin(device)) {
        if (error)
            *error = QStringLiteral("the printer could not be started");
        return false;
    }
    const QString pageCount = QString::number(pages.size());
    // Computed once, so every page shows the same date even if printing runs past midnight.
    const QString today = QLocale().toString(QDate::currentDate(), QLocale::ShortFormat);
    const QString recordCount = QString::number(data.rows.size());
    const double inset = 0.8 * perMm;
    QPen framePen(Qt::black);
    framePen.setWidthF(0.2 * perMm);
    QString text;
    for (int p = 0; p < pages.size(); ++p) {
        // The callback hears of each page before it is painted. A false return leaves the loop;
        // painting still ends normally and the function returns true.
        if (progress && !progress(p, int(pages.size())))
            break;
        // newPage comes only between pages, since the device already starts on a first page.
        if (p > 0)
            device->newPage();
        const QString pageNumber = QString::number(p + 1);
        for (const PlacedBand& placed : pages[p]) {
            // row is null for bands whose record is -1 (no records); their field placeholders
            // print nothing.
            const QStringList* row = placed.record >= 0 && placed.record < data.rows.size() ? &data.rows[placed.record] : nullptr;
            const double bandTop = margin + placed.top;
            for (const PreparedMemo& item : prepared[placed.kind]) {
                const ReportMemo& memo = *item.memo;
                // Example: margin 15 mm, band top 20 mm, memo x 5 mm at 300 dpi gives a left edge
                // of 40 × 11.81 ≈ 472 px.
                const QRectF rect((margin + memo.rect.x()) * perMm, (bandTop + memo.rect.y()) * perMm,
                                  memo.rect.width() * perMm, memo.rect.height() * perMm);
                QColor fill = memo.fill;
                // With no PASS field the value is empty and the fill is white. Bands without a
                // record keep the memo's own fill.
                if (item.judgement && row) {
                    const QString pass = passField >= 0 && passField < row->size() ? row->at(passField) : QString();
                    fill = pass.toUpper() == u"NOPASS" ? QColor(255, 0, 0) : QColor(255, 255, 255);
                }
                if (fill.isValid())
                    painter.fillRect(rect, fill);
                if (memo.frame) {
                    painter.setPen(framePen);
                    painter.setBrush(Qt::NoBrush);
                    painter.drawRect(rect);
                }
                text.clear();
                for (const Piece& piece : item.pieces) {
                    switch (piece.kind) {
                    case Piece::Literal: text += piece.text; break;
                    case Piece::Field:
                        if (row && piece.field < row->size())
                            text += row->at(piece.field);
                        break;
                    case Piece::Page: text += pageNumber; break;
                    case Piece::Pages: text += pageCount; break;
                    case Piece::Table: text += data.tableName; break;
                    case Piece::Date: text += today; break;
                    case Piece::Records: text += recordCount; break;
                    }
                }
                // Fill and frame are drawn before this, so an empty memo still shows its box.
                if (text.isEmpty())
                    continue;
                painter.setFont(item.font);
                painter.setPen(memo.color);
                const QRectF inner = rect.adjusted(inset, 0, -inset, 0);
                // Several lines go through Qt's text layout, with the memo's alignment and
                // vertical centring.
                if (text.contains(u'\n')) {
                    painter.drawText(inner, int(memo.align | Qt::AlignVCenter), text);
                } else {
                    // One line placed by hand: laying out a text rectangle per cell costs most of a long report.
                    const QFontMetricsF& metrics = *item.metrics;
                    const double fullWidth = metrics.horizontalAdvance(text);
                    if (fullWidth > inner.width()) {
                        // Never cut: smaller, down to 6 pt; what still does not fit is wrapped in the memo.
                        QFont smaller = item.font;
                        // Scales the font by how much too wide the text is, 2 % smaller still.
                        // Example: 9 pt, 60 px of text in a 40 px memo gives 9 × 40 / 60 × 0.98 =
                        // 5.88, which is raised to 6.
                        const double size = qMax(MinimumPointSize, item.font.pointSizeF() * inner.width() / fullWidth * 0.98);
                        smaller.setPointSizeF(size);
                        painter.setFont(smaller);
                        // Measured again at the new size, because this width decides between one
                        // line and wrapping.
                        const QFontMetricsF small(smaller, painter.device());
                        if (small.horizontalAdvance(text) <= inner.width()) {
                            // Only exact AlignLeft and AlignRight are treated as such; every other
                            // alignment is centred.
                            const double x = memo.align == Qt::AlignLeft ? inner.left()
                                : memo.align == Qt::AlignRight ? inner.right() - small.horizontalAdvance(text)
                                                               : inner.center().x() - small.horizontalAdvance(text) / 2;
                            // Putting the baseline at the centre plus half of (ascent − descent)
                            // centres the glyph box on the memo's middle. Example: ascent 30,
                            // descent 8 puts it 11 px below the centre.
                            painter.drawText(QPointF(x, inner.center().y() + (small.ascent() - small.descent()) / 2), text);
                        } else {
                            // Even the 6 pt text is too wide here, so Qt wraps it, breaking inside
                            // words if it must.
                            QTextOption wrap(Qt::Alignment(int(memo.align | Qt::AlignVCenter)));
                            wrap.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
                            painter.drawText(inner, text, wrap);
                        }
                        // The shrunken text is already drawn; the normal-size placement below must
                        // not draw it again.
                        continue;
                    }
                    // The text fits at its own size, so its width from the prepared metrics places
                    // it with no new measuring.
                    double x = inner.left();
                    if (memo.align != Qt::AlignLeft) {
                        const double width = fullWidth;
                        x = memo.align == Qt::AlignRight ? inner.right() - width : inner.center().x() - width / 2;
                    }
                    const double baseline = inner.center().y() + (metrics.ascent() - metrics.descent()) / 2;
                    painter.drawText(QPointF(x, baseline), text);
                }
            }
        }
    }
    // Reached both after the last page and after a cancel, so the device is always finished.
    painter.end();
    return true;
}

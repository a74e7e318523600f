#pragma once
#include <QByteArray>
#include <QColor>
#include <QList>
#include <QPageLayout>
#include <QPageSize>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

// A printed report described by a text template ("GoNGReport.frf"): page, bands and the
// text boxes ("memos") on them. The format is described in the README; lengths are mm.

struct ReportMemo {
    QString name;
    QRectF rect; // mm, relative to the band's top left
    QString text; // may hold [Field], [Page], [Pages], [Table], [Date], [Records]
    Qt::Alignment align = Qt::AlignLeft;
    double fontSize = 0; // points; 0: the template's font size
    bool bold = false;
    bool italic = false;
    bool frame = false;
    QColor fill; // invalid: no fill
    QColor color = Qt::black;
};

struct ReportBand {
    enum Kind { Title, Header, Record, Summary, Footer, KindCount };
    Kind kind = Record;
    double height = 0; // mm
    QList<ReportMemo> memos;
};

struct ReportTemplate {
    QPageSize::PageSizeId pageSize = QPageSize::A4;
    QPageLayout::Orientation orientation = QPageLayout::Portrait;
    double margin = 15; // mm, on all four sides
    QString fontFamily = QStringLiteral("DejaVu Sans");
    double fontSize = 9;
    std::array<std::optional<ReportBand>, ReportBand::KindCount> bands;

    const ReportBand* band(ReportBand::Kind kind) const { return bands[kind] ? &*bands[kind] : nullptr; }
    bool hasMemo(const QString& name) const;
    // Page size in mm, turned for landscape.
    QSizeF pageSizeMm() const;
};

// Reads a template. On failure returns nothing and, when error is given, one sentence
// naming the line at fault. Any bytes are safe to pass.
std::optional<ReportTemplate> parseReportTemplate(const QByteArray& bytes, QString* error = nullptr);

// Where each band goes: pages of bands, each with its top (mm from the top margin) and the
// record it prints (the record of a record band; for the other bands the record that is
// current there, -1 when there is none).
struct PlacedBand {
    ReportBand::Kind kind;
    double top;
    int record;
};
using ReportPage = QList<PlacedBand>;

// Lays out recordCount records on pages whose printable height is contentHeight mm: the
// title on the first page, the header at the top and the footer at the bottom of every
// page, the summary after the last record. Every page takes at least one record, so the
// layout ends even when the bands are taller than the page.
QList<ReportPage> layoutReport(const ReportTemplate& report, int recordCount, double contentHeight);

// The records a report prints: field names in table order and one row of texts per record.
struct ReportData {
    QString tableName;
    QStringList fields;
    QList<QStringList> rows;
};

#include "records/TForm_DisplayPlot.h"

#include "panel/ChannelPlot.h"
#include "store/PlotFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QSvgGenerator>
#include <QToolButton>

namespace {

const QString PlotFilter = QStringLiteral("plot files (*.plt)");

// The picture types offered, by extension.
struct PictureType {
    const char* extension;
    const char* filter;
};
constexpr PictureType PictureTypes[] = {
    {"png", "PNG picture (*.png)"},
    {"jpg", "JPEG picture (*.jpg *.jpeg)"},
    {"bmp", "Bitmap (*.bmp)"},
    {"pdf", "PDF document (*.pdf)"},
    {"svg", "SVG drawing (*.svg)"},
};

} // namespace

TForm_DisplayPlot::TForm_DisplayPlot(QWidget* parent)
    : QDialog(parent)
    , m_programDir(QCoreApplication::applicationDirPath())
{
    setObjectName(QStringLiteral("Form_DisplayPlot"));
    setWindowTitle(QStringLiteral("Plot"));
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint | Qt::WindowTitleHint);
    setFixedSize(DesignWidth, DesignHeight);

    // The nine small buttons along the top, in this order.
    const struct {
        QToolButton** button;
        const char* name;
        const char* icon;
        const char* hint;
        void (TForm_DisplayPlot::*handler)();
    } buttons[] = {
        {&sbZoomOut, "sbZoomOut", "plot-zoom-out", "Zoom out", &TForm_DisplayPlot::sbZoomOutClick},
        {&sbZoomIn, "sbZoomIn", "plot-zoom-in", "Zoom in", &TForm_DisplayPlot::sbZoomInClick},
        {&sbZoomRectange, "sbZoomRectange", "plot-zoom-box", "Zoom rectange", &TForm_DisplayPlot::sbZoomRectangeClick},
        {&sbResume, "sbResume", "plot-auto-scale", "Auto scale", &TForm_DisplayPlot::sbResumeClick},
        {&sbTrack, "sbTrack", "plot-track", "Resume tracking", &TForm_DisplayPlot::sbTrackClick},
        {&sbPrint, "sbPrint", "plot-print", "Print plot", &TForm_DisplayPlot::sbPrintClick},
        {&sbSave, "sbSave", "plot-save-picture", "Save plot to file", &TForm_DisplayPlot::sbSaveClick},
        {&TeThemeSpeedButton2, "TeThemeSpeedButton2", "plot-load", "Load plot from file",
            &TForm_DisplayPlot::TeThemeSpeedButton2Click},
        {&TeThemeSpeedButton1, "TeThemeSpeedButton1", "plot-save-data", "Save plot to file",
            &TForm_DisplayPlot::TeThemeSpeedButton1Click},
    };
    int x = 4;
    for (const auto& b : buttons) {
        auto* button = new QToolButton(this);
        button->setObjectName(QString::fromLatin1(b.name));
        button->setIcon(QIcon(QStringLiteral(":/icons/%1.svg").arg(QString::fromLatin1(b.icon))));
        button->setIconSize(QSize(19, 19));
        button->setToolTip(QString::fromLatin1(b.hint));
        button->setAutoRaise(true);
        button->setGeometry(x, 4, 25, 25);
        x += 26;
        const auto handler = b.handler;
        connect(button, &QToolButton::clicked, this, [this, handler] { (this->*handler)(); });
        *b.button = button;
    }
    // The zoom-box button stays down while its mode is on.
    sbZoomRectange->setCheckable(true);

    iPlotScanVoltage = new ChannelPlot(this);
    iPlotScanVoltage->setObjectName(QStringLiteral("iPlotScanVoltage"));
    iPlotScanVoltage->setGeometry(3, 33, 792, 433);
    iPlotScanVoltage->setBackground(QColor(206, 206, 206));
    iPlotScanVoltage->axisRect()->setBackground(Qt::white);
    iPlotScanVoltage->xAxis->setLabel(QStringLiteral("Time(s)"));
    iPlotScanVoltage->xAxis->setNumberFormat(QStringLiteral("f"));
    iPlotScanVoltage->xAxis->setNumberPrecision(0);
    iPlotScanVoltage->xAxis->setRange(0, 50);
    iPlotScanVoltage->setXSpan(50);
    iPlotScanVoltage->yAxis->setLabel(QStringLiteral("Value"));
    iPlotScanVoltage->yAxis->setRange(0, 100);
    // Y follows the data from its minimum to its maximum.
    iPlotScanVoltage->setYMargin(0);
    for (QCPAxis* axis : {iPlotScanVoltage->xAxis, iPlotScanVoltage->yAxis}) {
        axis->grid()->setPen(QPen(QColor(160, 160, 160), 0, Qt::DotLine));
        axis->grid()->setSubGridVisible(false);
    }
    const struct { const char* name; QColor color; } channels[] = {
        {"Voltage", Qt::red}, {"Current", Qt::blue}, {"DVM(V)", QColor(255, 128, 0)}};
    for (int c = 0; c < ChannelPlot::Channels; ++c) {
        iPlotScanVoltage->channel(c)->setName(QString::fromLatin1(channels[c].name));
        iPlotScanVoltage->channel(c)->setPen(QPen(channels[c].color, 1));
    }
    iPlotScanVoltage->legend->setVisible(true);
    iPlotScanVoltage->legend->setBrush(QColor(255, 255, 255, 220));
    iPlotScanVoltage->setStatisticsLegend(true);
    iPlotScanVoltage->axisRect()->insetLayout()->setInsetAlignment(0, Qt::AlignTop | Qt::AlignRight);

    tbCancel = new QPushButton(QStringLiteral("Close"), this);
    tbCancel->setObjectName(QStringLiteral("tbCancel"));
    tbCancel->setGeometry(DesignWidth - 6 - 85, DesignHeight - 6 - 30, 85, 30);
    connect(tbCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TForm_DisplayPlot::applyTexts(const std::function<QString(int, const QString&)>& text)
{
    setWindowTitle(text(74, QStringLiteral("Plot")));
    QToolButton* hinted[] = {sbZoomOut, sbZoomIn, sbZoomRectange, sbResume, sbTrack, sbPrint, sbSave,
        TeThemeSpeedButton2, TeThemeSpeedButton1};
    const char* builtIn[] = {"Zoom out", "Zoom in", "Zoom rectange", "Auto scale", "Resume tracking", "Print plot",
        "Save plot to file", "Load plot from file", "Save plot to file"};
    for (int i = 0; i < 9; ++i)
        hinted[i]->setToolTip(text(75 + i, QString::fromLatin1(builtIn[i])));
    // The two save buttons share their first line; the second says what each one writes.
    sbSave->setToolTip(sbSave->toolTip() + QLatin1Char('\n')
        + text(114, QStringLiteral("as a picture (PNG, JPEG, BMP, PDF, SVG)")));
    TeThemeSpeedButton1->setToolTip(TeThemeSpeedButton1->toolTip() + QLatin1Char('\n')
        + text(115, QStringLiteral("as a plot file (*.plt)")));
    iPlotScanVoltage->setTitle(text(5, QStringLiteral("Voltage/Current/DVM")));
    iPlotScanVoltage->yAxis->setLabel(text(6, QStringLiteral("Value")));
    iPlotScanVoltage->xAxis->setLabel(text(7, QStringLiteral("Time(s)")));
    const struct { int index; const char* builtIn; } channels[] = {{89, "Voltage"}, {90, "Current"}, {125, "DVM(V)"}};
    for (int c = 0; c < ChannelPlot::Channels; ++c)
        iPlotScanVoltage->channel(c)->setName(text(channels[c].index, QString::fromLatin1(channels[c].builtIn)));
    iPlotScanVoltage->setStatisticsHeads({text(111, QStringLiteral("Max")), text(112, QStringLiteral("Min")),
        text(124, QStringLiteral("Mean"))});
    // Text 28 is the keypad's "ESC"; the close button takes the table window's "Close".
    tbCancel->setText(text(88, QStringLiteral("Close")));
}

void TForm_DisplayPlot::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Centred on the screen.
    if (const QScreen* s = screen())
        move(s->availableGeometry().center() - rect().center());
    iPlotScanVoltage->redrawNow();
}

void TForm_DisplayPlot::reportError(const QString& text)
{
    if (m_errorDisplay)
        m_errorDisplay(text);
    else
        QMessageBox::critical(this, windowTitle(), text);
}

QString TForm_DisplayPlot::dialogDir() const { return m_programDir; }

void TForm_DisplayPlot::sbZoomOutClick() { iPlotScanVoltage->zoomAll(0.5); }
void TForm_DisplayPlot::sbZoomInClick() { iPlotScanVoltage->zoomAll(2.0); }

void TForm_DisplayPlot::sbZoomRectangeClick()
{
    iPlotScanVoltage->setZoomBoxMode(!iPlotScanVoltage->zoomBoxMode());
    sbZoomRectange->setChecked(iPlotScanVoltage->zoomBoxMode());
}

void TForm_DisplayPlot::sbResumeClick() { iPlotScanVoltage->fitAxesToData(); }
void TForm_DisplayPlot::sbTrackClick() { iPlotScanVoltage->resumeTracking(); }

void TForm_DisplayPlot::sbPrintClick()
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageOrientation(QPageLayout::Landscape);
    printer.setDocName(QStringLiteral("Untitled"));
    printer.setPageMargins(QMarginsF(1.0, 1.0, 1.0, 1.0), QPageLayout::Inch);
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    printPlot(&printer);
}

bool TForm_DisplayPlot::printPlot(QPrinter* printer)
{
    QCPPainter painter;
    if (!painter.begin(printer)) {
        reportError(tr("Error Printing : ")
            + (printer->printerName().isEmpty() ? tr("the printer could not be started")
                                                : tr("the printer \"%1\" could not be started").arg(printer->printerName())));
        return false;
    }
    // The plot as it shows, scaled to fill the page inside the margins.
    const QRectF page = printer->pageLayout().paintRectPixels(printer->resolution());
    const double scale = std::min(page.width() / iPlotScanVoltage->width(), page.height() / iPlotScanVoltage->height());
    painter.setMode(QCPPainter::pmVectorized);
    painter.setMode(QCPPainter::pmNoCaching);
    painter.scale(scale, scale);
    iPlotScanVoltage->toPainter(&painter, iPlotScanVoltage->width(), iPlotScanVoltage->height());
    painter.end();
    return true;
}

void TForm_DisplayPlot::sbSaveClick()
{
    QStringList filters;
    for (const PictureType& t : PictureTypes)
        filters << QString::fromLatin1(t.filter);
    QString chosen;
    const QString path = QFileDialog::getSaveFileName(this, QString(), QDir(dialogDir()).filePath(QStringLiteral("Untitled")),
        filters.join(QStringLiteral(";;")), &chosen);
    if (path.isEmpty())
        return;
    QString target = path;
    // No known extension: the type chosen in the dialog, and its extension.
    const QString suffix = QFileInfo(path).suffix().toLower();
    bool known = suffix == QLatin1String("jpeg");
    for (const PictureType& t : PictureTypes)
        known = known || suffix == QLatin1String(t.extension);
    if (!known) {
        for (const PictureType& t : PictureTypes)
            if (chosen == QLatin1String(t.filter))
                target += QLatin1Char('.') + QLatin1String(t.extension);
        if (target == path)
            target += QStringLiteral(".png");
    }
    savePicture(target);
}

bool TForm_DisplayPlot::savePicture(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    const int w = iPlotScanVoltage->width(), h = iPlotScanVoltage->height();
    iPlotScanVoltage->redrawNow();
    bool ok = false;
    if (suffix == QLatin1String("png"))
        ok = iPlotScanVoltage->savePng(path, w, h);
    else if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg"))
        ok = iPlotScanVoltage->saveJpg(path, w, h);
    else if (suffix == QLatin1String("bmp"))
        ok = iPlotScanVoltage->saveBmp(path, w, h);
    else if (suffix == QLatin1String("pdf"))
        ok = iPlotScanVoltage->savePdf(path, w, h, QCP::epNoCosmetic, QStringLiteral("Kelvane"), QStringLiteral("Untitled"));
    else if (suffix == QLatin1String("svg")) {
        QSvgGenerator svg;
        svg.setFileName(path);
        svg.setSize(QSize(w, h));
        svg.setViewBox(QRect(0, 0, w, h));
        svg.setTitle(QStringLiteral("Untitled"));
        QCPPainter painter;
        if (painter.begin(&svg)) {
            painter.setMode(QCPPainter::pmVectorized);
            painter.setMode(QCPPainter::pmNoCaching);
            iPlotScanVoltage->toPainter(&painter, w, h);
            ok = painter.end() && QFileInfo(path).size() > 0;
        }
    } else {
        reportError(tr("Error Saving Data - %1: the picture type \"%2\" is not one of PNG, JPEG, BMP, PDF and SVG")
                        .arg(path, suffix));
        return false;
    }
    if (!ok)
        reportError(tr("Error Saving Data - %1: the picture could not be written").arg(path));
    return ok;
}

void TForm_DisplayPlot::TeThemeSpeedButton2Click()
{
    const QString path = QFileDialog::getOpenFileName(this, QString(), dialogDir(), PlotFilter);
    if (!path.isEmpty())
        loadPlotFile(path);
}

void TForm_DisplayPlot::TeThemeSpeedButton1Click()
{
    // No default extension: the name is used as typed.
    const QString path = QFileDialog::getSaveFileName(this, QString(), dialogDir(), PlotFilter);
    if (!path.isEmpty())
        savePlotFile(path);
}

bool TForm_DisplayPlot::loadPlotFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        reportError(tr("Error Loading Data - %1: %2").arg(path, file.errorString()));
        return false;
    }
    // Points are added after those the channels hold; points before a bad line stay.
    const PlotFile::ReadResult result = PlotFile::read(file, ChannelPlot::Channels,
        [this](int channel, double x, double y) { iPlotScanVoltage->appendPoint(channel, x, y); });
    iPlotScanVoltage->redrawNow();
    if (!result.ok) {
        reportError(tr("Error Loading Data - %1: %2").arg(path, result.error));
        return false;
    }
    return true;
}

bool TForm_DisplayPlot::savePlotFile(const QString& path)
{
    std::vector<PlotFile::ChannelSource> channels;
    for (int c = 0; c < ChannelPlot::Channels; ++c) {
        const ChannelGraph* g = iPlotScanVoltage->channel(c);
        channels.push_back({g->name(), g->pointCount(), [g](qsizetype i) { return g->pointKey(i); },
            [g](qsizetype i) { return g->pointValue(i); }});
    }
    // Written beside the old file and then renamed over it: a failure leaves the old one.
    QSaveFile file(path);
    QString error;
    if (!file.open(QIODevice::WriteOnly) || !PlotFile::write(file, channels, QLocale().decimalPoint().at(0), &error)
        || !file.commit()) {
        if (error.isEmpty())
            error = file.errorString();
        file.cancelWriting();
        reportError(tr("Error Saving Data - %1: %2").arg(path, error));
        return false;
    }
    return true;
}

/*
 * A fixed-size dialog shows three channels (voltage, current and DVM) on one plot, with volts on
 * the left axis and amperes on the right. A row of tool buttons drives zoom, auto-scale, tracking,
 * printing, picture export and loading or saving plot files. The constructor builds the buttons
 * from one table, sets up the plot, legend and close button, then calls buildTools and creates the
 * PlotPointer. applyTexts later replaces shown texts through a numbered lookup with built-in
 * fallbacks, and every failure goes through reportError.
 */
#include "records/TForm_DisplayPlot.h"

#include "panel/ChannelPlot.h"
#include "panel/FileDialogs.h"
#include "panel/PlotPointer.h"
#include "panel/TimeTicker.h"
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

// The filter's text, and the extension the save dialog adds to a name typed without one.
const FileDialogs::Filter PlotFilter{QStringLiteral("plot files (*.plt)"), QStringLiteral(".plt")};

// The picture types offered, by extension.
struct PictureType {
    const char* extension;
    const char* filter;
};
// The order here is the order of the filters in the picture save dialog. The extension is what
// pictureType matches and what writePicture switches on.
constexpr PictureType PictureTypes[] = {
    {"png", "PNG picture (*.png)"},
    {"jpg", "JPEG picture (*.jpg *.jpeg)"},
    {"bmp", "Bitmap (*.bmp)"},
    {"pdf", "PDF document (*.pdf)"},
    {"svg", "SVG drawing (*.svg)"},
};

// The picture type a name asks for: its extension when known, else empty.
QString pictureType(const QString& path)
{
    // Lower-cased, so "Plot.PNG" gives "png". "jpeg" is folded into "jpg", and a name such as
    // "data.txt", or one with no suffix, gives an empty string.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("jpeg"))
        return QStringLiteral("jpg");
    for (const PictureType& t : PictureTypes)
        if (suffix == QLatin1String(t.extension))
            return suffix;
    return {};
}

} // namespace

TForm_DisplayPlot::TForm_DisplayPlot(QWidget* parent)
    : QDialog(parent)
    , m_programDir(QCoreApplication::applicationDirPath())
{
    setObjectName(QStringLiteral("Form_DisplayPlot"));
    setWindowTitle(QStringLiteral("Plot"));
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint | Qt::WindowTitleHint);
    setFixedSize(DesignWidth, DesignHeight);

    // The nine small buttons along the top, in this order. "Zoom out" halves the spans, so
    // it shows the magnifier with "+", and "Zoom in" the one with "-".
    const struct {
        QToolButton** button;
        const char* name;
        const char* icon;
        const char* hint;
        void (TForm_DisplayPlot::*handler)();
    } buttons[] = {
        {&sbZoomOut, "sbZoomOut", "plot-zoom-in", "Zoom out", &TForm_DisplayPlot::sbZoomOutClick},
        {&sbZoomIn, "sbZoomIn", "plot-zoom-out", "Zoom in", &TForm_DisplayPlot::sbZoomInClick},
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
    // Buttons sit 26 pixels apart from x = 4, so the ninth lands at x = 212; each is 25 pixels
    // wide, leaving a one-pixel gap.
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
        // The member-function pointer is copied into the lambda so each button calls its own
        // handler on this dialog. The new button is stored through the table's pointer, setting
        // the member that applyTexts later uses.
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
    // The raw pointer is kept in m_ticker, while the QSharedPointer handed to the axis owns the
    // ticker; the same ticker later goes to the PlotPointer.
    m_ticker = new TimeTicker;
    iPlotScanVoltage->xAxis->setTicker(QSharedPointer<QCPAxisTicker>(m_ticker));
    m_clockOrigin = QDateTime::currentDateTime();
    iPlotScanVoltage->xAxis->setRange(0, 50);
    iPlotScanVoltage->setXSpan(50);
    // An axis per unit: volts (voltage and DVM) on the left, amperes on the right.
    iPlotScanVoltage->yAxis->setLabel(QStringLiteral("Voltage (V)"));
    iPlotScanVoltage->yAxis->setRange(0, 100);
    iPlotScanVoltage->yAxis2->setLabel(QStringLiteral("Current (A)"));
    iPlotScanVoltage->yAxis2->setVisible(true);
    iPlotScanVoltage->yAxis2->setTickLabels(true);
    iPlotScanVoltage->yAxis2->setRange(0, 100);
    // Wheel and drag zoom act on the time axis and both value axes together, so the current trace
    // scales along with the voltage ones.
    iPlotScanVoltage->axisRect()->setRangeZoomAxes({iPlotScanVoltage->xAxis},
        {iPlotScanVoltage->yAxis, iPlotScanVoltage->yAxis2});
    // Each value axis follows its data from its minimum to its maximum.
    iPlotScanVoltage->setYMargin(0);
    for (QCPAxis* axis : {iPlotScanVoltage->xAxis, iPlotScanVoltage->yAxis}) {
        axis->grid()->setPen(QPen(QColor(160, 160, 160), 0, Qt::DotLine));
        axis->grid()->setSubGridVisible(false);
    }
    iPlotScanVoltage->yAxis2->grid()->setVisible(false);
    // One entry per channel, indexed like ChannelPlot's channels: 0 is voltage, 1 current, 2 DVM.
    // Only channel 1 is moved to the ampere axis below.
    const struct { const char* name; QColor color; } channels[] = {
        {"Voltage", Qt::red}, {"Current", Qt::blue}, {"DVM(V)", QColor(255, 128, 0)}};
    for (int c = 0; c < ChannelPlot::Channels; ++c) {
        iPlotScanVoltage->channel(c)->setName(QString::fromLatin1(channels[c].name));
        iPlotScanVoltage->channel(c)->setPen(QPen(channels[c].color, 1));
    }
    iPlotScanVoltage->channel(1)->setValueAxis(iPlotScanVoltage->yAxis2);
    // The legend sits in the title row, beside the title, so it never covers the newest data.
    auto* top = new QCPLayoutGrid;
    // The title is taken out of the main layout and re-added in a nested grid at row 0, so the
    // legend can sit in column 1 of the same row. The tiny stretch factor leaves nearly all the
    // width to the title.
    iPlotScanVoltage->plotLayout()->take(iPlotScanVoltage->titleElement());
    iPlotScanVoltage->plotLayout()->addElement(0, 0, top);
    top->addElement(0, 0, iPlotScanVoltage->titleElement());
    iPlotScanVoltage->axisRect()->insetLayout()->take(iPlotScanVoltage->legend);
    top->addElement(0, 1, iPlotScanVoltage->legend);
    top->setColumnStretchFactor(1, 0.01);
    top->setMargins(QMargins(2, 3, 4, 0));
    iPlotScanVoltage->legend->setVisible(true);
    iPlotScanVoltage->legend->setBrush(QColor(255, 255, 255, 220));
    iPlotScanVoltage->setStatisticsLegend(true);

    tbCancel = new QPushButton(QStringLiteral("Close"), this);
    tbCancel->setObjectName(QStringLiteral("tbCancel"));
    // Placed 6 pixels in from the right and bottom edges of the fixed-size dialog.
    tbCancel->setGeometry(DesignWidth - 6 - 85, DesignHeight - 6 - 30, 85, 30);
    connect(tbCancel, &QPushButton::clicked, this, &QDialog::reject);

    buildTools();
    // Created last, after buildTools, with the plot, cursorReadout and the same ticker the time
    // axis uses.
    m_pointer = new PlotPointer(iPlotScanVoltage, cursorReadout, m_ticker, this);
}

// The text function takes a number and the built-in text and returns what to show, so without a
// translation each item keeps its default. Texts already set elsewhere (axis labels, actions, tool
// hints) are passed back as their own fallbacks.
void TForm_DisplayPlot::applyTexts(const std::function<QString(int, const QString&)>& text)
{
    setWindowTitle(text(74, QStringLiteral("Plot")));
    QToolButton* hinted[] = {sbZoomOut, sbZoomIn, sbZoomRectange, sbResume, sbTrack, sbPrint, sbSave,
        TeThemeSpeedButton2, TeThemeSpeedButton1};
    const char* builtIn[] = {"Zoom out", "Zoom in", "Zoom rectange", "Auto scale", "Resume tracking", "Print plot",
        "Save plot to file", "Load plot from file", "Save plot to file"};
    // hinted and builtIn are parallel arrays of nine entries in the constructor's button order, so
    // the buttons take text numbers 75 to 83.
    for (int i = 0; i < 9; ++i)
        hinted[i]->setToolTip(text(75 + i, QString::fromLatin1(builtIn[i])));
    // The two save buttons share their first line; the second says what each one writes.
    sbSave->setToolTip(sbSave->toolTip() + QLatin1Char('\n')
        + text(114, QStringLiteral("as a picture (PNG, JPEG, BMP, PDF, SVG)")));
    TeThemeSpeedButton1->setToolTip(TeThemeSpeedButton1->toolTip() + QLatin1Char('\n')
        + text(115, QStringLiteral("as a plot file (*.plt)")));
    iPlotScanVoltage->setTitle(text(5, QStringLiteral("Voltage/Current/DVM")));
    iPlotScanVoltage->xAxis->setLabel(text(7, QStringLiteral("Time(s)")));
    iPlotScanVoltage->yAxis->setLabel(text(170, iPlotScanVoltage->yAxis->label()));
    iPlotScanVoltage->yAxis2->setLabel(text(171, iPlotScanVoltage->yAxis2->label()));
    // Read after the x label is replaced, so m_secondsLabel holds the translated seconds label
    // beside m_clockLabel's clock-time text.
    m_secondsLabel = iPlotScanVoltage->xAxis->label();
    m_clockLabel = text(185, m_clockLabel);
    const struct { int index; const char* builtIn; } channels[] = {{89, "Voltage"}, {90, "Current"}, {125, "DVM(V)"}};
    for (int c = 0; c < ChannelPlot::Channels; ++c)
        iPlotScanVoltage->channel(c)->setName(text(channels[c].index, QString::fromLatin1(channels[c].builtIn)));
    iPlotScanVoltage->setStatisticsHeads({text(111, QStringLiteral("Max")), text(112, QStringLiteral("Min")),
        text(124, QStringLiteral("Mean"))});
    const struct {
        QAction* action;
        int textIndex, tipIndex;
    } actions[] = {{actionExportCsv, 172, 178}, {actionClockTime, 173, 179}, {actionShowVoltage, 174, 180},
        {actionShowCurrent, 175, 181}, {actionShowDvm, 176, 182}};
    for (const auto& a : actions) {
        a.action->setText(text(a.textIndex, a.action->text()));
        a.action->setToolTip(text(a.tipIndex, a.action->toolTip()));
    }
    sbTools->setToolTip(text(177, sbTools->toolTip()));
    cursorReadout->setToolTip(text(186, cursorReadout->toolTip()));
    m_csvFilter = text(184, m_csvFilter);
    // setAllFilesText is called on FileDialogs itself, not on one dialog, so the new all-files
    // text applies wherever FileDialogs is used.
    FileDialogs::setAllFilesText(text(183, FileDialogs::allFilesText()));
    // Text 28 is the keypad's "ESC"; the close button takes the table window's "Close".
    tbCancel->setText(text(88, QStringLiteral("Close")));
}

void TForm_DisplayPlot::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Centred on the screen.
    if (const QScreen* s = screen())
        move(s->availableGeometry().center() - rect().center());
    // Drawn at once after showing, so the plot presents its current data on the first paint.
    iPlotScanVoltage->redrawNow();
}

void TForm_DisplayPlot::reportError(const QString& text)
{
    // When m_errorDisplay is set, the text goes only there and no message box opens.
    if (m_errorDisplay)
        m_errorDisplay(text);
    else
        QMessageBox::critical(this, windowTitle(), text);
}

void TForm_DisplayPlot::sbZoomOutClick() { iPlotScanVoltage->zoomAll(0.5); }
void TForm_DisplayPlot::sbZoomInClick() { iPlotScanVoltage->zoomAll(2.0); }

void TForm_DisplayPlot::sbZoomRectangeClick()
{
    // The button's checked state is read back from the plot after the toggle, so it mirrors the
    // plot's mode.
    iPlotScanVoltage->setZoomBoxMode(!iPlotScanVoltage->zoomBoxMode());
    sbZoomRectange->setChecked(iPlotScanVoltage->zoomBoxMode());
}

void TForm_DisplayPlot::sbResumeClick() { iPlotScanVoltage->fitAxesToData(); }
void TForm_DisplayPlot::sbTrackClick() { iPlotScanVoltage->resumeTracking(); }

void TForm_DisplayPlot::sbPrintClick()
{
    // Landscape with one-inch margins all round; cancelling the print dialog prints nothing.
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
    // The plot is laid out anew for the page inside the margins, at 96 dots an inch, so its
    // texts keep their point sizes and its lines their widths as on the screen.
    printer->setResolution(96);
    QCPPainter painter;
    if (!painter.begin(printer)) {
        reportError(tr("Error Printing : ")
            + (printer->printerName().isEmpty() ? tr("the printer could not be started")
                                                : tr("the printer \"%1\" could not be started").arg(printer->printerName())));
        return false;
    }
    // Traces get at least a point's width.
    const QRect page = printer->pageLayout().paintRectPixels(printer->resolution());
    painter.setMode(QCPPainter::pmVectorized);
    // Vector mode without caching makes QCustomPlot draw straight to the printer rather than
    // through cached pixmaps.
    painter.setMode(QCPPainter::pmNoCaching);
    QList<QPen> pens;
    // Each pen is saved, widened to at least 1.5 for printing and restored after drawing, so the
    // screen keeps its thin traces. The replot then redraws the screen with the restored pens.
    for (int c = 0; c < ChannelPlot::Channels; ++c) {
        QPen pen = iPlotScanVoltage->channel(c)->pen();
        pens << pen;
        pen.setWidthF(std::max(pen.widthF(), 1.5));
        iPlotScanVoltage->channel(c)->setPen(pen);
    }
    iPlotScanVoltage->toPainter(&painter, page.width(), page.height());
    for (int c = 0; c < ChannelPlot::Channels; ++c)
        iPlotScanVoltage->channel(c)->setPen(pens[c]);
    painter.end();
    iPlotScanVoltage->replot();
    return true;
}

void TForm_DisplayPlot::sbSaveClick()
{
    QList<FileDialogs::Filter> filters;
    for (const PictureType& t : PictureTypes)
        filters.append({QString::fromLatin1(t.filter), QLatin1Char('.') + QLatin1String(t.extension)});
    const FileDialogs::Save save = FileDialogs::getSaveFileName(this, QString(), filters, QStringLiteral("Untitled"),
        QStringLiteral("SavePictureDialog"));
    if (save.path.isEmpty())
        return;
    // The name's own type wins; a name of no known type is a PNG.
    QString type = pictureType(save.path);
    // A name such as "plot.tif" is therefore written as PNG data under that name.
    if (type.isEmpty())
        type = QStringLiteral("png");
    writePicture(save.path, type);
}

bool TForm_DisplayPlot::savePicture(const QString& path)
{
    // Unlike sbSaveClick, this refuses a path of unknown type rather than saving it as PNG.
    const QString type = pictureType(path);
    if (type.isEmpty()) {
        reportError(QStringLiteral("Error Saving Data - %1: the picture type \"%2\" is not one of PNG, JPEG, BMP, PDF and SVG")
                        .arg(path, QFileInfo(path).suffix()));
        return false;
    }
    return writePicture(path, type);
}

bool TForm_DisplayPlot::writePicture(const QString& path, const QString& type)
{
    // The plot as shown, at its own size.
    const int w = iPlotScanVoltage->width(), h = iPlotScanVoltage->height();
    // Drawn now so the file holds the latest data; the width and height are the widget's, so the
    // picture matches its on-screen size.
    iPlotScanVoltage->redrawNow();
    bool ok = false;
    if (type == QLatin1String("png"))
        ok = iPlotScanVoltage->savePng(path, w, h);
    else if (type == QLatin1String("jpg"))
        ok = iPlotScanVoltage->saveJpg(path, w, h);
    else if (type == QLatin1String("bmp"))
        ok = iPlotScanVoltage->saveBmp(path, w, h);
    else if (type == QLatin1String("pdf"))
        ok = iPlotScanVoltage->savePdf(path, w, h, QCP::epNoCosmetic, QStringLiteral("Kelvane"), QStringLiteral("Untitled"));
    else if (type == QLatin1String("svg")) {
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
            // Success needs both a clean end of painting and a non-empty file on disk.
            ok = painter.end() && QFileInfo(path).size() > 0;
        }
    }
    // A type outside the five leaves ok false and is reported like a failed write.
    if (!ok)
        reportError(tr("Error Saving Data - %1: the picture could not be written").arg(path));
    return ok;
}

void TForm_DisplayPlot::TeThemeSpeedButton2Click()
{
    const QString path = FileDialogs::getOpenFileName(this, QString(), {PlotFilter}, QStringLiteral("LoadPlotDialog"));
    if (!path.isEmpty())
        loadPlotFile(path);
}

void TForm_DisplayPlot::TeThemeSpeedButton1Click()
{
    // With "plot files" chosen a name without ".plt" gets it; with all files it stays as typed.
    const FileDialogs::Save save = FileDialogs::getSaveFileName(this, QString(), {PlotFilter}, QString(),
        QStringLiteral("SavePlotDialog"));
    if (!save.path.isEmpty())
        savePlotFile(save.path);
}

bool TForm_DisplayPlot::loadPlotFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        reportError(tr("Error Loading Data - %1: %2").arg(path, file.errorString()));
        return false;
    }
    // Points are added after those the channels hold; a damaged pair costs only itself.
    const PlotFile::ReadResult result = PlotFile::read(file, ChannelPlot::Channels,
        [this](int channel, double x, double y) { iPlotScanVoltage->appendPoint(channel, x, y); });
    // Times that do not rise throughout (two runs, a file loaded twice) are put in order
    // once, so that redraws read the envelope rather than every point.
    for (int c = 0; c < ChannelPlot::Channels; ++c)
        iPlotScanVoltage->channel(c)->sortByKey();
    // Redrawn before the error check, so points read before a failure are shown along with the
    // message.
    iPlotScanVoltage->redrawNow();
    if (!result.ok) {
        reportError(tr("Error Loading Data - %1: %2").arg(path, result.error));
        return false;
    }
    return true;
}

// The lambdas hold pointers to the plot's channel graphs, so these sources are valid only while
// the plot lives; savePlotFile uses them at once.
std::vector<PlotFile::ChannelSource> TForm_DisplayPlot::channelSources() const
{
    std::vector<PlotFile::ChannelSource> channels;
    for (int c = 0; c < ChannelPlot::Channels; ++c) {
        const ChannelGraph* g = iPlotScanVoltage->channel(c);
        channels.push_back({g->name(), g->pointCount(), [g](qsizetype i) { return g->pointKey(i); },
            [g](qsizetype i) { return g->pointValue(i); }});
    }
    return channels;
}

bool TForm_DisplayPlot::savePlotFile(const QString& path)
{
    const std::vector<PlotFile::ChannelSource> channels = channelSources();
    // Written beside the old file and then renamed over it: a failure leaves the old one.
    QSaveFile file(path);
    QString error;
    // The first character of the locale's decimal point is handed to PlotFile::write; for example,
    // it is ',' under a German locale.
    if (!file.open(QIODevice::WriteOnly) || !PlotFile::write(file, channels, QLocale().decimalPoint().at(0), &error)
        || !file.commit()) {
        // An error from PlotFile::write wins; otherwise the text comes from QSaveFile, for a
        // failed open or commit.
        if (error.isEmpty())
            error = file.errorString();
        // Discards the buffered output, so nothing written in this call reaches path.
        file.cancelWriting();
        reportError(tr("Error Saving Data - %1: %2").arg(path, error));
        return false;
    }
    return true;
}

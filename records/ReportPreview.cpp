/*
 * Previews a report as a scrolling column of pages and prints it. ReportPageView paints each page
 * through ReportPages into an image at a resolution derived from the zoom and the device pixel
 * ratio, and keeps a few of these images near the page in view. ReportPreview owns the pages,
 * surrounds the view with a toolbar and keeps the page spin box in step with scrolling through
 * currentPageChanged. Printing runs renderReport under a progress dialog that can cancel it.
 */
#include "records/ReportPreview.h"

#include <QAction>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressDialog>
#include <QScreen>
#include <QScrollBar>
#include <QSpinBox>
#include <QToolBar>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr int Gap = 12;           // view pixels around and between pages
constexpr int CachedPages = 8;    // page pictures kept at one zoom
// Zoom limits; setZoom lowers the upper one further for very long reports.
constexpr double MinZoom = 0.1, MaxZoom = 4;
// A print that takes longer than this shows its progress.
constexpr int ProgressAfterMs = 250;

} // namespace

ReportPageView::ReportPageView(const ReportPages& pages, QWidget* parent)
    : QAbstractScrollArea(parent)
    , m_pages(pages)
{
    setObjectName(QStringLiteral("ReportPages"));
    viewport()->setBackgroundRole(QPalette::Dark);
    viewport()->setAutoFillBackground(true);
    setFocusPolicy(Qt::StrongFocus);
    updateScrollBars();
}

// Counted in device pixels: 96 logical dpi at zoom 1.25 and ratio 2 give 240.
int ReportPageView::dpi() const
{
    // Whole dots per inch, as fonts in points are sized from them.
    return qMax(1, int(std::lround(logicalDpiY() * m_zoom * devicePixelRatioF())));
}

// The page size in device pixels: 210 mm at 240 dpi is 210 / 25.4 × 240 = 1984.25, so 1984.
QSize ReportPageView::pageSize() const
{
    const QSizeF mm = m_pages.paperMm();
    return QSize(qMax(1, int(std::lround(mm.width() / 25.4 * dpi()))), qMax(1, int(std::lround(mm.height() / 25.4 * dpi()))));
}

int ReportPageView::pageStep() const
{
    // The distance from one page's top to the next in view pixels: 297 mm at 240 dpi is 2806
    // device pixels, 1403 view pixels at ratio 2, plus a gap makes 1415.
    return int(std::lround(pageSize().height() / devicePixelRatioF())) + Gap;
}

void ReportPageView::setZoom(double zoom)
{
    // The page in view is taken before the zoom changes, so it can be shown again afterwards.
    const int page = currentPage();
    // The pages one under the other must stay within what a scroll bar can count.
    const double mostPages = double(std::numeric_limits<int>::max() / 2) / qMax(1, m_pages.count());
    // Measured at zoom 1 in view pixels; the device pixel ratio cancels out because pageStep
    // divides by it.
    const double pageHeightAtOne = m_pages.paperMm().height() / 25.4 * logicalDpiY() + Gap;
    zoom = qBound(MinZoom, zoom, qMin(MaxZoom, mostPages / pageHeightAtOne));
    // An unchanged zoom leaves the cached images and the scroll position alone.
    if (qFuzzyCompare(zoom, m_zoom))
        return;
    m_zoom = zoom;
    // Cached images were painted at the old dpi, so all of them go.
    m_cache.clear();
    updateScrollBars();
    showPage(page);
    viewport()->update();
}

void ReportPageView::fitWidth()
{
    const double paperPixels = m_pages.paperMm().width() / 25.4 * logicalDpiY();
    // Chosen so that the paper plus a gap on each side fills the viewport: an 818-pixel viewport
    // and 210 mm at 96 dpi (793.7 pixels) give (818 - 24) / 793.7 ≈ 1.0.
    setZoom((viewport()->width() - 2 * Gap) / qMax(1.0, paperPixels));
}

int ReportPageView::currentPage() const
{
    // The page holding the middle of the view's top half.
    const int y = verticalScrollBar()->value() + viewport()->height() / 4;
    return qBound(0, y / pageStep(), qMax(0, m_pages.count() - 1));
}

void ReportPageView::showPage(int page)
{
    // Scrolls so the page's top sits one gap below the view's top; setting the value reaches
    // scrollContentsBy, which reports the new page.
    verticalScrollBar()->setValue(qBound(0, page, qMax(0, m_pages.count() - 1)) * pageStep());
}

void ReportPageView::updateScrollBars()
{
    const QSize page = pageSize() / devicePixelRatioF();
    // Computed in 64 bits because count times step can exceed an int before setZoom's limit
    // applies.
    const qint64 height = qint64(m_pages.count()) * pageStep() + Gap;
    verticalScrollBar()->setRange(0, int(qMax<qint64>(0, height - viewport()->height())));
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setSingleStep(qMax(1, pageStep() / 20));
    // The width range counts the page plus a gap on each side, so a page narrower than the
    // viewport does not scroll sideways.
    horizontalScrollBar()->setRange(0, qMax(0, page.width() + 2 * Gap - viewport()->width()));
    horizontalScrollBar()->setPageStep(viewport()->width());
    horizontalScrollBar()->setSingleStep(20);
}

// The returned reference is used at once by paintEvent, before the next call changes the cache.
const QImage& ReportPageView::pageImage(int page)
{
    auto found = m_cache.constFind(page);
    if (found != m_cache.constEnd())
        return *found;
    if (m_cache.size() >= CachedPages) {
        // Drop the page farthest from this one.
        int farthest = m_cache.constBegin().key();
        for (auto it = m_cache.constBegin(); it != m_cache.constEnd(); ++it)
            if (std::abs(it.key() - page) > std::abs(farthest - page))
                farthest = it.key();
        m_cache.remove(farthest);
    }
    QImage image(pageSize(), QImage::Format_RGB32);
    // The image's resolution is set to the zoomed dpi, so fonts given in points are painted at the
    // zoomed size: 240 dpi gives 240 / 0.0254 ≈ 9449 dots per metre.
    const int dotsPerMeter = int(std::lround(dpi() / 0.0254));
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
        m_pages.paint(painter, page);
    }
    // The ratio is set only after painting, so ReportPages paints in device pixels and the image
    // is then drawn at view size.
    image.setDevicePixelRatio(devicePixelRatioF());
    ++m_painted;
    return *m_cache.insert(page, image);
}

void ReportPageView::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    const int step = pageStep();
    const int top = verticalScrollBar()->value();
    const int left = Gap - horizontalScrollBar()->value();
    const QSize size = pageSize() / devicePixelRatioF();
    // The page holding the top of the view, and each one below it that shows.
    for (int page = top / step; page < m_pages.count() && page * step + Gap - top < viewport()->height(); ++page) {
        const QRect rect(QPoint(left, page * step + Gap - top), size);
        // A translucent shadow offset by 3 pixels lies under each page.
        painter.fillRect(rect.translated(3, 3), QColor(0, 0, 0, 90));
        painter.drawImage(rect.topLeft(), pageImage(page));
        painter.setPen(Qt::black);
        // The rectangle is shrunk by one pixel so the border stays inside the page.
        painter.drawRect(rect.adjusted(0, 0, -1, -1));
    }
}

void ReportPageView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
}

void ReportPageView::scrollContentsBy(int, int)
{
    // The offsets are ignored: paintEvent places everything from the scroll values, so the whole
    // viewport is repainted.
    viewport()->update();
    emit currentPageChanged(currentPage());
}

void ReportPageView::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    // Page keys move by whole pages through showPage's clamping; other keys, such as the arrows,
    // scroll as usual.
    case Qt::Key_PageDown: showPage(currentPage() + 1); break;
    case Qt::Key_PageUp: showPage(currentPage() - 1); break;
    case Qt::Key_Home: showPage(0); break;
    case Qt::Key_End: showPage(m_pages.count() - 1); break;
    default: QAbstractScrollArea::keyPressEvent(event);
    }
}

ReportPreview::ReportPreview(QPrinter* printer, const ReportTemplate& report, const ReportData& data, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint)
    , m_report(report)
    , m_data(data)
    , m_printer(printer)
{
    setObjectName(QStringLiteral("ReportPreview"));
    // The pages are laid out on the printer's full paper size in millimetres, so the preview
    // matches the paper.
    m_pages = std::make_unique<ReportPages>(m_report, m_data, printer->pageLayout().fullRect(QPageLayout::Millimeter).size());

    auto* tools = new QToolBar(this);
    tools->setObjectName(QStringLiteral("ReportPreviewTools"));
    tools->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_print = tools->addAction(QStringLiteral("Print..."));
    m_print->setObjectName(QStringLiteral("ReportPrint"));
    tools->addSeparator();
    m_previous = tools->addAction(QStringLiteral("Previous page"));
    m_pageLabel = new QLabel(QStringLiteral("Page"), tools);
    tools->addWidget(m_pageLabel);
    m_pageBox = new QSpinBox(tools);
    m_pageBox->setObjectName(QStringLiteral("ReportPageNumber"));
    // The spin box counts from 1; a report with no pages still gets the range 1 to 1.
    m_pageBox->setRange(1, qMax(1, m_pages->count()));
    m_pageBox->setSuffix(QStringLiteral(" / %1").arg(m_pages->count()));
    tools->addWidget(m_pageBox);
    m_next = tools->addAction(QStringLiteral("Next page"));
    tools->addSeparator();
    m_zoomOut = tools->addAction(QStringLiteral("Zoom out"));
    m_zoomIn = tools->addAction(QStringLiteral("Zoom in"));
    m_fitWidth = tools->addAction(QStringLiteral("Fit width"));
    tools->addSeparator();
    m_close = tools->addAction(QStringLiteral("Close"));

    m_view = new ReportPageView(*m_pages, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(tools);
    layout->addWidget(m_view);

    connect(m_print, &QAction::triggered, this, &ReportPreview::printClicked);
    connect(m_close, &QAction::triggered, this, &QDialog::accept);
    // showPage clamps, so these buttons do nothing past the first and last pages.
    connect(m_previous, &QAction::triggered, this, [this] { m_view->showPage(m_view->currentPage() - 1); });
    connect(m_next, &QAction::triggered, this, [this] { m_view->showPage(m_view->currentPage() + 1); });
    // Zoom goes in steps of ×1.25, and setZoom applies the limits.
    connect(m_zoomIn, &QAction::triggered, this, [this] { m_view->setZoom(m_view->zoom() * 1.25); });
    connect(m_zoomOut, &QAction::triggered, this, [this] { m_view->setZoom(m_view->zoom() / 1.25); });
    connect(m_fitWidth, &QAction::triggered, m_view, &ReportPageView::fitWidth);
    connect(m_pageBox, &QSpinBox::valueChanged, this, [this](int page) {
        // Typing the number of the page already in view does not snap the view back to that page's
        // top.
        if (page - 1 != m_view->currentPage())
            m_view->showPage(page - 1);
    });
    connect(m_view, &ReportPageView::currentPageChanged, this, [this](int page) {
        // Blocked so that scrolling updates the box without valueChanged sending the view to the
        // page's top.
        const QSignalBlocker quiet(m_pageBox);
        m_pageBox->setValue(page + 1);
    });

    QSize size(900, 1000);
    // The default 900 × 1000 size is shrunk to fit 90% of the screen the dialog opens on.
    if (const QScreen* screen = parent ? parent->screen() : this->screen())
        size = size.boundedTo(screen->availableGeometry().size() * 0.9);
    resize(size);
    m_view->setFocus();
}

ReportPreview::~ReportPreview()
{
    // The view paints from the pages: it goes first.
    delete m_view;
}

QString ReportPreview::text(int index, const QString& builtIn) const
{
    // With no words function set, the built-in text is shown.
    return m_text ? m_text(index, builtIn) : builtIn;
}

void ReportPreview::applyTexts(const std::function<QString(int, const QString&)>& words)
{
    // The function is kept so that later text calls, such as the progress label in printAll, use
    // it as well.
    m_text = words;
    m_print->setText(text(163, QStringLiteral("Print...")));
    m_previous->setText(text(164, QStringLiteral("Previous page")));
    m_next->setText(text(165, QStringLiteral("Next page")));
    m_zoomIn->setText(text(166, QStringLiteral("Zoom in")));
    m_zoomOut->setText(text(167, QStringLiteral("Zoom out")));
    m_fitWidth->setText(text(168, QStringLiteral("Fit width")));
    m_pageLabel->setText(text(169, QStringLiteral("Page")));
    m_close->setText(text(88, QStringLiteral("Close")));
}

int ReportPreview::pageCount() const { return m_pages->count(); }

void ReportPreview::printClicked()
{
    QPrintDialog dialog(m_printer, this);
    dialog.setObjectName(QStringLiteral("ReportPrintDialog"));
    // Cancelling the print dialog prints nothing.
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The template sets the paper, as the preview shows it.
    applyReportPageLayout(m_printer, m_report);
    printAll();
}

// Returns false when rendering did not start or the user cancelled.
bool ReportPreview::printAll()
{
    // A long report takes a while to print: pages done and Cancel show meanwhile.
    QProgressDialog progress(this);
    progress.setObjectName(QStringLiteral("ReportProgress"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(ProgressAfterMs);
    const QString words = text(162, QStringLiteral("Preparing the report: page %1 of %2"));
    QElapsedTimer shown;
    bool cancelled = false;
    const bool started = renderReport(m_printer, m_report, m_data, nullptr, [&](int done, int total) {
        // A few updates a second are enough for the eye and cost the printing nothing.
        if (done > 0 && shown.isValid() && shown.elapsed() < 100)
            return !(cancelled = progress.wasCanceled());
        shown.start();
        progress.setMaximum(total);
        // done + 1 names the page being prepared now, not the last one finished.
        progress.setLabelText(words.arg(done + 1).arg(total));
        progress.setValue(done);
        return !(cancelled = progress.wasCanceled());
    });
    return started && !cancelled;
}

#pragma once
#include "records/ReportRenderer.h"

#include <QAbstractScrollArea>
#include <QDialog>
#include <QHash>
#include <QImage>

#include <functional>
#include <memory>

class QPrinter;
class QSpinBox;
class QLabel;
class QAction;

// The pages of a report one under the other, each painted only when it comes into view:
// a report of thousands of pages shows its first page at once.
class ReportPageView : public QAbstractScrollArea {
    Q_OBJECT
public:
    ReportPageView(const ReportPages& pages, QWidget* parent = nullptr);

    // Screen pixels per page pixel at 100 %; 1 is the paper's size at the screen's resolution.
    double zoom() const { return m_zoom; }
    void setZoom(double zoom);
    void fitWidth();
    // The page (from 0) at the top of the view, and scrolling to one.
    int currentPage() const;
    void showPage(int page);
    // How many page pictures have been painted so far.
    int pagesPainted() const { return m_painted; }

signals:
    void currentPageChanged(int page);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    int dpi() const;
    QSize pageSize() const; // device pixels
    int pageStep() const;   // a page and the gap below it, in view pixels
    void updateScrollBars();
    const QImage& pageImage(int page);

    const ReportPages& m_pages;
    double m_zoom = 1;
    QHash<int, QImage> m_cache; // the pages painted at the present zoom, a few at a time
    int m_painted = 0;
};

// The report before it is printed: page list, page number, zoom, and Print, which sends
// every page to the printer chosen in the print dialog with progress and Cancel.
class ReportPreview : public QDialog {
    Q_OBJECT
public:
    // printer: the page layout the template set; kept, not owned.
    ReportPreview(QPrinter* printer, const ReportTemplate& report, const ReportData& data, QWidget* parent = nullptr);
    ~ReportPreview() override;

    // text(index, builtIn): the user's words for the window's texts.
    void applyTexts(const std::function<QString(int, const QString&)>& text);

    int pageCount() const;
    ReportPageView* view() const { return m_view; }
    // Prints every page on the printer, showing the pages done and Cancel meanwhile; false
    // when the printer cannot start or the user cancelled.
    bool printAll();

private:
    void printClicked();
    QString text(int index, const QString& builtIn) const;

    ReportTemplate m_report;
    ReportData m_data;
    std::unique_ptr<ReportPages> m_pages;
    QPrinter* m_printer;
    ReportPageView* m_view = nullptr;
    QSpinBox* m_pageBox = nullptr;
    QLabel* m_pageLabel = nullptr;
    QAction *m_print = nullptr, *m_previous = nullptr, *m_next = nullptr, *m_zoomIn = nullptr, *m_zoomOut = nullptr,
            *m_fitWidth = nullptr, *m_close = nullptr;
    std::function<QString(int, const QString&)> m_text;
};

#pragma once
#include "panel/ExactColumn.h"

#include <qcustomplot.h>

#include "panel/PaintPacer.h"

#include <array>
#include <memory>
#include <vector>

// One channel of a ChannelPlot. Its points live in compact exact columns (see ExactColumn),
// not in the plot library's container of (key, value) pairs, and it keeps the minimum and
// maximum of its values over blocks of 16, 256, 4096, ... points, so that a redraw reads a
// few blocks per pixel column instead of every point in view.
class ChannelGraph : public QCPGraph {
public:
    ChannelGraph(QCPAxis* keyAxis, QCPAxis* valueAxis);

    struct Stats {
        qsizetype numbers = 0; // points whose Y is a number (not null, not empty)
        double minY = 0, maxY = 0, sumY = 0;
        bool hasKeys = false;
        double minX = 0, maxX = 0;
        double meanY() const { return numbers > 0 ? sumY / double(numbers) : 0.0; }
    };

    qsizetype pointCount() const { return m_values.size(); }
    double pointKey(qsizetype i) const { return m_keys->at(i); }
    double pointValue(qsizetype i) const { return m_values.at(i); }
    void appendPoint(double key, double value);
    void clearPoints();
    bool isSorted() const { return m_sorted; }
    // Puts the points in time order (equal times keep their order), so that redraws can
    // read the envelope instead of every point.
    void sortByKey();
    const Stats& stats() const { return m_stats; }
    // The smallest and largest number among points from..to-1, read from the envelope
    // (min > max when there is none).
    void valueRange(qsizetype from, qsizetype to, double* min, double* max) const;
    // Bytes held for the points and their envelope, and for their keys (a key column
    // shared by several channels is counted in full by each).
    size_t memoryBytes() const;
    size_t keyMemoryBytes() const { return m_keys->memoryBytes(); }
    void paintLegendIcon(QCPPainter* painter, const QRectF& rect) const { drawLegendIcon(painter, rect); }

    // The plot library's view of the points.
    int dataCount() const override;
    double dataMainKey(int index) const override;
    double dataSortKey(int index) const override;
    double dataMainValue(int index) const override;
    QCPRange dataValueRange(int index) const override;
    QPointF dataPixelPosition(int index) const override;
    bool sortKeyIsMainKey() const override { return true; }
    QCPDataSelection selectTestRect(const QRectF&, bool) const override { return QCPDataSelection(); }
    int findBegin(double sortKey, bool expandedRange = true) const override;
    int findEnd(double sortKey, bool expandedRange = true) const override;
    double selectTest(const QPointF&, bool, QVariant* = nullptr) const override { return -1; }
    QCPRange getKeyRange(bool& foundRange, QCP::SignDomain inSignDomain = QCP::sdBoth) const override;
    QCPRange getValueRange(bool& foundRange, QCP::SignDomain inSignDomain = QCP::sdBoth,
        const QCPRange& inKeyRange = QCPRange()) const override;

protected:
    void draw(QCPPainter* painter) override;

private:
    friend class ChannelPlot;
    static constexpr int Shift = 4; // 16 entries of a level make one of the next
    static constexpr int Levels = 7; // enough for 16^7 points
    struct Level {
        std::vector<float> min, max; // rounded outwards from the exact values
    };

    void noteValue(qsizetype index, double value);
    void noteKey(double key);
    qsizetype lowerBound(double key) const;
    // Bisection over [low, high) of the sorted keys.
    qsizetype firstKeyAtOrAbove(qsizetype low, qsizetype high, double key) const;
    qsizetype firstAtOrAfter(qsizetype from, qsizetype to, double key) const;

    std::shared_ptr<ExactColumn> m_keys;
    ExactColumn m_values;
    std::array<Level, Levels> m_levels;
    // Minimum and maximum of the level-0 block being filled; a block joins the envelope
    // when it is complete, as only complete blocks are ever read from it.
    double m_openMin = 0, m_openMax = 0;
    Stats m_stats;
    bool m_sorted = true; // keys never fall
    double m_lastKey = 0;
};

// An X-Y plot of three channels over time (voltage, current, voltmeter) that holds millions
// of points compactly and redraws at a bounded rate. The axes track the data until the user
// zooms; the tools of a plot window (zoom, zoom box, fit, resume tracking) are here too.
class ChannelPlot : public QCustomPlot {
    Q_OBJECT
public:
    explicit ChannelPlot(QWidget* parent = nullptr);

    static constexpr int Channels = 3;
    static constexpr int RedrawIntervalMs = 200;

    ChannelGraph* channel(int index) const;
    // One reading: a point on each channel at the same X (the X is kept once for all three).
    void addReading(double x, double voltage, double current, double dvm);
    void appendPoint(int channel, double x, double y);
    void clearChannels();
    // Makes this plot's channels hold what other's hold; storage is shared, not copied.
    void copyChannelsFrom(const ChannelPlot& other);

    void setTitle(const QString& title);
    QString title() const;
    QCPTextElement* titleElement() const { return m_title; }
    // Tracking: X shows the last xSpan() up to the newest point; Y runs from the data's
    // minimum to its maximum, widened by the margin share of the spread.
    void setXSpan(double span) { m_xSpan = span; }
    double xSpan() const { return m_xSpan; }
    void setYMargin(double share) { m_yMargin = share; }
    void setXStartsAtZero(bool on) { m_xFromZero = on; }
    bool isTracking() const { return m_tracking; }
    void setTracking(bool on);

    // The tools. Zooming multiplies each axis's span about its centre; both zooming and
    // fitting stop tracking, so the next reading does not undo them.
    void zoomAll(double spanFactor);
    void fitAxesToData();
    void resumeTracking();
    void setZoomBoxMode(bool on);
    bool zoomBoxMode() const { return m_zoomBox; }
    // While held (a drag in progress) tracking leaves the axes alone; readings still draw.
    void holdView(bool on) { m_held = on; }
    // The value axes in use, each fitted to the shown channels drawn on it.
    QList<QCPAxis*> valueAxes() const;

    // A legend with the maximum, minimum and mean of each channel.
    void setStatisticsLegend(bool on);
    // The legend's column headings: maximum, minimum, mean.
    QStringList statisticsHeads() const { return *m_heads; }
    void setStatisticsHeads(const QStringList& heads);

    // Brings the axes up to date and redraws at once (the pacer does it otherwise).
    void redrawNow();
    bool redrawPending() const { return m_dirty; }

signals:
    void doubleClicked();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    // Shows what redrawNow brought up to date; by default through the plot's paint buffers.
    virtual void drawUpdated() { replot(QCustomPlot::rpImmediateRefresh); }

private:
    void updateAxes();
    // Something shown changed: redrawn within RedrawIntervalMs.
    void markChanged();

    QCPTextElement* m_title = nullptr;
    bool m_dirty = false;
    // After m_dirty, which its paint reads.
    PaintPacer m_redraw{RedrawIntervalMs, [this] {
                            if (m_dirty)
                                redrawNow();
                        }};
    double m_xSpan = 100;
    double m_yMargin = 0.05;
    bool m_xFromZero = true;
    bool m_tracking = true;
    bool m_zoomBox = false;
    bool m_held = false;
    double m_lastX = 0;
    bool m_hasLastX = false;
    std::shared_ptr<ExactColumn> m_readingKeys;
    std::shared_ptr<QStringList> m_heads
        = std::make_shared<QStringList>(QStringList{QStringLiteral("Max"), QStringLiteral("Min"), QStringLiteral("Mean")});
};

#include "app/TrendPlot.h"

TrendPlot::TrendPlot(QWidget* parent)
    : ChannelPlot(parent)
{
    setBackground(QColor(192, 192, 192));
    axisRect()->setBackground(Qt::black);
    // The title row also holds the legend, so the legend never hides a trace.
    auto* top = new QCPLayoutGrid;
    plotLayout()->take(titleElement());
    plotLayout()->addElement(0, 0, top);
    top->addElement(0, 0, titleElement());
    axisRect()->insetLayout()->take(legend);
    top->addElement(0, 1, legend);
    legend->setFillOrder(QCPLayoutGrid::foColumnsFirst);
    top->setMargins(QMargins(2, 3, 4, 0)); // the legend's frame is its outer edge: keep it off the plot's edge
    legend->setMargins(QMargins(4, 1, 4, 1));

    xAxis->setLabel(QStringLiteral("Time(S)"));
    xAxis->setNumberFormat(QStringLiteral("f"));
    xAxis->setNumberPrecision(1);
    xAxis->setRange(0, XSpan);
    setXSpan(XSpan);
    QFont bold = font();
    bold.setBold(true);
    yAxis->setLabelFont(bold);
    yAxis->setLabel(QStringLiteral("Value"));
    yAxis->setRange(0, 1);
    for (QCPAxis* axis : {xAxis, yAxis}) {
        QPen grid(QColor(110, 110, 110), 0, Qt::DotLine);
        axis->grid()->setPen(grid);
        axis->grid()->setSubGridVisible(false);
    }

    const struct { const char* name; QColor color; } channels[] = {
        {"Voltage", Qt::red}, {"Current", QColor(40, 90, 255)}, {"DVM", Qt::yellow}};
    for (int c = 0; c < Channels; ++c) {
        channel(c)->setName(QString::fromLatin1(channels[c].name));
        channel(c)->setPen(QPen(channels[c].color, 1));
    }
    legend->setVisible(true);
    legend->setFont(font());
    fitLegend();
    legend->setBrush(QColor(255, 255, 255, 200));
}

void TrendPlot::fitLegend()
{
    // Short line samples keep the legend narrow beside the title; it takes the width its
    // entries need, the title the rest of the row.
    const int line = QFontMetrics(legend->font()).height();
    legend->setIconSize(qRound(line * 1.4), qMax(4, line / 2));
    legend->setMaximumSize(legend->minimumOuterSizeHint());
}

void TrendPlot::changeEvent(QEvent* event)
{
    ChannelPlot::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        fitLegend();
}

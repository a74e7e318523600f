#include "app/TrendPlot.h"

TrendPlot::TrendPlot(QWidget* parent)
    : ChannelPlot(parent)
{
    setBackground(QColor(192, 192, 192));
    axisRect()->setBackground(Qt::black);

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
    legend->setBrush(QColor(255, 255, 255, 200));
    axisRect()->insetLayout()->setInsetAlignment(0, Qt::AlignTop | Qt::AlignRight);
}

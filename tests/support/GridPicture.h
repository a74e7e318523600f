#pragma once
// What a table view shows in a cell, read from its picture: the background colour (off the
// text) and where the text is drawn. Header only: for the tests that have widgets.
#include <QAbstractItemModel>
#include <QImage>
#include <QTableView>

struct ShownCell {
    QRect rect;          // the cell in the viewport
    QColor background;   // sampled inside the cell, off any text
    bool hasText = false;
    QPointF textCentre;  // the centre of the drawn text's bounding box
};

inline ShownCell shownCell(QTableView* view, int tableRow, int column)
{
    ShownCell shown;
    const QImage image = view->viewport()->grab().toImage();
    shown.rect = view->visualRect(view->model()->index(tableRow, column));
    const QRect inside = shown.rect.adjusted(2, 2, -2, -2);
    shown.background = image.pixelColor(inside.topLeft());
    auto far = [&](QColor c) {
        const QColor b = shown.background;
        return qAbs(c.red() - b.red()) + qAbs(c.green() - b.green()) + qAbs(c.blue() - b.blue()) > 150;
    };
    int left = INT_MAX, right = INT_MIN, top = INT_MAX, bottom = INT_MIN;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            if (far(image.pixelColor(x, y))) {
                left = qMin(left, x);
                right = qMax(right, x);
                top = qMin(top, y);
                bottom = qMax(bottom, y);
            }
    shown.hasText = left <= right;
    if (shown.hasText)
        shown.textCentre = QPointF((left + right) / 2.0, (top + bottom) / 2.0);
    return shown;
}

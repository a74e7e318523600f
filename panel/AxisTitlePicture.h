#pragma once
class QCPAxis;

// Makes the axis draw its title from a picture made once per text, font, colour and place
// instead of laying the text out and drawing it on every redraw; the window shows the same
// pixels. Printers, vector files and exported pictures still get the text itself. Call it
// before the axis is first drawn.
void drawAxisTitleFromPicture(QCPAxis* axis);

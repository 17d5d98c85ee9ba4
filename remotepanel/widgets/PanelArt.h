#pragma once

// The pictures of the panel window, drawn by our own code at the sizes of the controls that show
// them (PanelLayout). Each function returns a picture for a device pixel ratio; pictures are
// rendered once per ratio and then served from a cache, so callers may ask on every paint.
// Faces of buttons come in pairs (normal and pressed) that share one outline, so a button's
// shape does not change when it is pressed. The GUI thread only.

#include <QPixmap>

namespace remotepanel::PanelArt {

enum class Lamp { Nfail, Pass, Pfail, Fault };

QPixmap instrumentFace(qreal dpr); // the window's background, 665 x 352
QPixmap lcdBezel(qreal dpr);       // Image4, 388 x 133
QPixmap lowerPanel(qreal dpr);     // Image1, 625 x 137

// btnNav(index): 0 up, 1 down, 2 left, 3 right. The four keys and Enter form one round pad;
// each picture is transparent outside its key, so the pictures overlap without covering.
QPixmap navButton(int index, bool pressed, qreal dpr);
QPixmap enterButton(bool pressed, qreal dpr);  // 49 x 49
QPixmap escapeButton(bool pressed, qreal dpr); // 40 x 40
QPixmap startButton(bool pressed, qreal dpr);  // 60 x 60
QPixmap resetButton(bool pressed, qreal dpr);  // 60 x 60
QPixmap setupButton(bool pressed, qreal dpr);  // 24 x 24
QPixmap exitButton(bool pressed, qreal dpr);   // 24 x 24

QPixmap lamp(Lamp which, bool lit, qreal dpr); // 41 x 41, with its bezel
QPixmap faultSymbol(qreal dpr);                // imgFaultSymbol, 33 x 31
QPixmap passSymbol(qreal dpr);                 // the mark under the Pass lamp, 24 x 21
QPixmap nfailCaption(qreal dpr);               // lblNfailCaption
QPixmap pfailCaption(qreal dpr);               // lblPfailCaption

} // namespace remotepanel::PanelArt

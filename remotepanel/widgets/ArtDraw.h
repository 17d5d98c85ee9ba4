#pragma once

// The painters behind PanelArt: each draws one picture in the logical coordinates of the control
// that shows it, with (0, 0) at the control's top-left corner.

#include "PanelArt.h"

#include <QPainterPath>

class QPainter;

namespace remotepanel::ArtDraw {

void instrumentFace(QPainter &p);
void lcdBezel(QPainter &p);
void lowerPanel(QPainter &p);

// The outline of btnNav(index), in the control's own coordinates.
QPainterPath navKeyShape(int index);
void navButton(QPainter &p, int index, bool pressed);
void enterButton(QPainter &p, bool pressed);
void escapeButton(QPainter &p, bool pressed);
void startButton(QPainter &p, bool pressed);
void resetButton(QPainter &p, bool pressed);
void setupButton(QPainter &p, bool pressed);
void exitButton(QPainter &p, bool pressed);

void lamp(QPainter &p, PanelArt::Lamp which, bool lit);
void faultSymbol(QPainter &p);
void passSymbol(QPainter &p);
void nfailCaption(QPainter &p);
void pfailCaption(QPainter &p);

} // namespace remotepanel::ArtDraw

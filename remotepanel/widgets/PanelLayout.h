#pragma once

// Places and sizes of the panel window's controls, in logical pixels. Each rectangle is in the
// coordinates of the control's container, which its comment group names.

#include <QRect>
#include <QRgb>
#include <QSize>

namespace remotepanel::PanelLayout {

inline constexpr QSize WindowSize{665, 352};
inline constexpr QRgb WindowColor = 0xffece9d8;

// In the window.
inline constexpr QRect Frame1{40, 25, 393, 145};
inline constexpr QRect fraKeypad{452, 24, 169, 145};
inline constexpr QRect btnSetup{459, 17, 24, 24};
inline constexpr QRect btnExit{614, 17, 24, 24};
inline constexpr QRect Frame2{19, 192, 626, 137};
inline constexpr QRect lblTrigger{576, 176, 57, 17};

// In Frame1.
inline constexpr QRect Image4{0, 0, 388, 133};
inline constexpr QRect picLCD{24, 24, 341, 86};

// In fraKeypad: btnNav(0) up, (1) down, (2) left, (3) right.
inline constexpr QRect btnNav[4] = {
    {54, 5, 84, 41}, {54, 90, 84, 41}, {33, 26, 41, 84}, {118, 26, 41, 84}};
inline constexpr QRect btnEnter{72, 44, 49, 49};
inline constexpr QRect btnEscape{0, 96, 40, 40};

// In Frame2. The lit lamp pictures lie on the unlit ones.
inline constexpr QRect Image1{0, 0, 625, 137};
inline constexpr QRect btnReset{464, 26, 60, 60};
inline constexpr QRect btnStart{544, 26, 60, 60};
inline constexpr QRect imgLedNfail{120, 38, 41, 41};
inline constexpr QRect imgLedPass{192, 38, 41, 41};
inline constexpr QRect imgLedPfail{264, 38, 41, 41};
inline constexpr QRect imgLedFault{392, 38, 41, 41};
inline constexpr QRect imgFaultSymbol{396, 85, 33, 31};
inline constexpr QRect imgPassSymbol{200, 91, 24, 21};
// The captions "-" under N-fail and "+" under P-fail. Their boxes start where the labels of the
// original layout start; the marks inside are centred under their lamps.
inline constexpr QRect lblNfailCaption{131, 79, 20, 34};
inline constexpr QRect lblPfailCaption{272, 88, 26, 26};

} // namespace remotepanel::PanelLayout

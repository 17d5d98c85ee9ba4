#pragma once

// The face of the panel: bezel, LCD, keypad, Start and Reset, the lamps, Setup and Exit, drawn
// from the panel artwork at their places. It shows a PanelDisplay and knows nothing of where it
// comes from; the window wires its buttons to a session, a snapshot draws it unseen.

#include "PanelDisplay.h"

#include <QWidget>
#include <array>

class QLabel;

namespace remotepanel {

class ArtPicture;
class LcdSurface;
class MyButton;

class PanelView : public QWidget
{
    Q_OBJECT
public:
    explicit PanelView(QWidget *parent = nullptr, Qt::WindowFlags flags = {});

    // The controls as they are once the panel has started: the buttons and the keypad shown,
    // the lit lamps laid on the unlit ones.
    void showControls();
    // Draws the LCD lines and the lamps.
    void setDisplay(const PanelDisplay &display);
    const PanelDisplay &shownDisplay() const { return m_shown; }

    LcdSurface *picLCD() const { return m_picLCD; }
    MyButton *button(const QString &name) const;
    MyButton *navButton(int index) const { return m_btnNav[index]; }
    // Lamp pictures for inspection: which is 0 N-fail, 1 Pass, 2 P-fail, 3 Fault; lit 0 or 1.
    QWidget *lampPicture(int which, int lit) const;
    QWidget *faultSymbol() const;
    // The surfaces a press on which drags the window.
    bool isDragSurface(const QObject *object) const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void buildControls();
    void markRedraw();

    PanelDisplay m_shown;
    QWidget *m_frame1 = nullptr;
    QWidget *m_frame2 = nullptr;
    QWidget *m_fraKeypad = nullptr;
    ArtPicture *m_image4 = nullptr;
    ArtPicture *m_image1 = nullptr;
    LcdSurface *m_picLCD = nullptr;
    QLabel *m_lblTrigger = nullptr;
    std::array<MyButton *, 4> m_btnNav{};
    MyButton *m_btnEnter = nullptr;
    MyButton *m_btnEscape = nullptr;
    MyButton *m_btnStart = nullptr;
    MyButton *m_btnReset = nullptr;
    MyButton *m_btnSetup = nullptr;
    MyButton *m_btnExit = nullptr;
    // Lamps: [0] unlit, [1] lit.
    std::array<ArtPicture *, 2> m_imgLedNfail{};
    std::array<ArtPicture *, 2> m_imgLedPass{};
    std::array<ArtPicture *, 2> m_imgLedPfail{};
    std::array<ArtPicture *, 2> m_imgLedFault{};
    ArtPicture *m_imgFaultSymbol = nullptr;
};

} // namespace remotepanel

#pragma once

// The panel window: a live replica of the instrument's front panel. Its 25 ms timer runs one poll
// step per tick, which sends at most one pending key command, asks whether the display changed,
// reads it when needed and redraws. The keypad and keyboard handlers only fill the one command
// slot; all traffic happens in the poll step.

#include <QByteArray>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <array>
#include <buslink/clsZelbusControl.h>
#include <functional>

class QLabel;

namespace remotepanel {

class LcdSurface;
class MyButton;
class ArtPicture;
class frmSetComms;

class Form1 : public QWidget
{
    Q_OBJECT
public:
    explicit Form1(QWidget *parent = nullptr);
    ~Form1() override;

    // Start-up: settings, priority, the link, the controls; the first poll step follows.
    void Form_Load();

    buslink::clsZelbusControl zelbus;

    // Window state.
    bool KeyPending = false;
    bool ReleasePending = false;
    bool DisplayValid = false;
    bool RedrawPending = false;
    int16_t RepeatDelay = 0;
    int16_t RefreshCountdown = 1;
    int16_t LampBits = 0;
    int16_t TimeoutCount = 0;
    QByteArray KeyCommand;
    QByteArray LcdLine1;
    QByteArray LcdLine2;
    bool Dragging = false;
    float DragOriginX = 0;
    float DragOriginY = 0;

    void DrawPanel();
    void SetNavCommand(int index);
    void ConfigureLink();
    // Opens the setup dialog, modal over the panel; the poll steps go on underneath.
    void openSetup();
    frmSetComms *setupDialog() const;
    // Runs work from the event loop between poll steps, never inside one: a wait in it (the
    // setup dialog's device manager) would otherwise hold the step, and the polling, until it ends.
    void runBetweenSteps(std::function<void()> work);

    LcdSurface *picLCD() const { return m_picLCD; }
    MyButton *button(const QString &name) const;
    QTimer &tmrComms() { return m_tmrComms; }
    QTimer &tmrMouseRepeat() { return m_tmrMouseRepeat; }
    bool ended() const { return m_ended; }
    // Lamp pictures for inspection: which is 0 N-fail, 1 Pass, 2 P-fail, 3 Fault; lit 0 or 1.
    QWidget *lampPicture(int which, int lit) const;
    QWidget *faultSymbol() const;

Q_SIGNALS:
    // After every poll step that ran (tests and tools watch the cycle through it).
    void pollStepDone();
    void setupRequested();
    // The program is to end now (Exit, or the terminal asked for it).
    void programEnded();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void buildControls();
    void tmrComms_Timer();
    bool pollStep();
    bool waitForRead();
    void failurePath();
    void endProgram();
    void requestRedraw();
    void setKey(const char *command);
    bool keyDown(int key, int shift);
    void keyUp(int key);
    void navPressed(int index, int shift);
    void navReleased(int index);
    void tmrMouseRepeat_Timer();
    bool dragEvent(QEvent *event);

    QTimer m_tmrComms;
    QTimer m_tmrMouseRepeat;
    bool m_busy = false; // a poll step, start-up or ConfigureLink is running: ticks are dropped
    bool m_ended = false;
    QPointer<frmSetComms> m_setup;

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

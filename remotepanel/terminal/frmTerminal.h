#pragma once

// The flash update terminal: a window with its own serial port on the stored port, opened by the
// flash-loader probe once the panel window has let go of the line. It wakes the loader in Flash
// Update or Quick Flash mode, shows what the loader sends, sends typed keys, and sends a firmware
// file line by line, each after the loader's "." for the one before.

#include <QByteArray>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <buslink/SerialComm.h>
#include <functional>
#include <memory>
#include <optional>

class QButtonGroup;
class QLabel;
class QProgressBar;
class QRadioButton;
class QStatusBar;

namespace remotepanel {

class MyButton;
class TerminalPicture;
class TransferProgress;

class frmTerminal : public QWidget
{
    Q_OBJECT
public:
    // Received characters waiting in the port beyond which RTS drops, and characters waiting to
    // be drawn below which it rises again.
    static constexpr int RtsDropCount = 3000;
    static constexpr int RtsRaiseBacklog = 4000;
    static constexpr int DrawPerTick = 400;
    // The port holds this many received characters; the rest waits in the kernel and the device.
    static constexpr int ReceiveBufferSize = 8192;
    static constexpr int MaxLineLength = 200;

    explicit frmTerminal(QWidget *panel);
    ~frmTerminal() override;

    // The load sequence: placed over the panel, shown, the port opened and Quick Flash started.
    void Form_Load();

    void StartMode();
    void SendEscape();
    void SendFlashFile();
    void QueueReceived(const QByteArray &text);
    void DrawChar(char c);
    void ShowPortStatus();

    // Terminal state.
    int32_t LineHeight = 0;
    int32_t MinPictureWidth = 0;
    int16_t Column = 0;
    int16_t LineWidth = 0;
    int16_t TerminalMode = 1;
    int16_t BadCharCount = 0;
    int16_t RetryCountdown = 0;
    bool TickFlag = false;
    bool AbortSend = false;
    bool LineAcknowledged = false;
    bool QuitOnClose = true;
    QByteArray ReceiveBacklog;

    // For the tests and the benchmark.
    TerminalPicture *P1() const { return m_P1; }
    MyButton *cmdSend() const { return m_cmdSend; }
    MyButton *cmdAbort() const { return m_cmdAbort; }
    MyButton *cmdExit() const { return m_cmdExit; }
    QRadioButton *Option1(int index) const;
    QStatusBar *StatusBar1() const { return m_statusBar; }
    QString statusText(int panel) const; // 1 to 3
    QProgressBar *progressBar() const { return m_progressBar; }
    buslink::SerialComm *MSCommFlash() const { return m_comm.get(); }
    bool sending() const { return m_sending; }

signals:
    // A firmware transfer has ended, however it ended.
    void transferEnded();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void buildControls();
    void Option1_Click(int index);
    void startOnce();
    void cmdExit_Click();
    void MSCommFlash_OnComm();
    void receive();
    void Timer1_Timer();
    void Timer2_Timer();
    void P1_KeyPress(const QString &text);
    void P1_DblClick();
    void Form_Resize();
    void Form_Unload();

    // Waits for `done`, processing events as they come; also ends when the window unloads or
    // `abandoned` holds.
    void waitUntil(const std::function<bool()> &done,
                   const std::function<bool()> &abandoned = {});
    void restartTimer1(int intervalMs);
    int storedPort() const;
    bool openPort(const QString &settings, bool atLoad);
    bool output(const QByteArray &data, bool report = true);
    void reportOpenFailure(bool atLoad);
    void reportWriteFailure();
    void message(int icon, const QString &text, int buttons = 0);
    void portLost(); // "Com Port Device Error!"
    // The open dialog: the chosen file, or nothing when it was cancelled.
    std::optional<QString> chooseFlashFile();
    void showProgress(const TransferProgress *progress);
    void endTransfer();
    // The failure path of a transfer; an empty description is the cancelled dialog.
    void transferFailed(const QString &description, bool portFailure = false);

    QPointer<QWidget> m_panel;
    std::unique_ptr<buslink::SerialComm> m_comm;
    QString m_settings; // the text last given to the port
    bool m_unloaded = false;
    bool m_portLost = false; // said once: what fails after it would only say it again
    bool m_sending = false;
    bool m_transferSuperseded = false; // ended by a mode start
    quint32 m_modeStart = 0; // counts mode starts: an escape sequence outlived by one stops
    bool m_starting = false;
    bool m_startAgain = false; // a mode was chosen while a start ran

    MyButton *m_cmdSend = nullptr;
    MyButton *m_cmdAbort = nullptr;
    MyButton *m_cmdExit = nullptr;
    QButtonGroup *m_options = nullptr;
    TerminalPicture *m_P1 = nullptr;
    QStatusBar *m_statusBar = nullptr;
    QLabel *m_panelTitle = nullptr;
    QLabel *m_panelProgress = nullptr;
    QProgressBar *m_progressBar = nullptr;
    QLabel *m_panelPort = nullptr;
    QTimer m_Timer1;
    QTimer m_Timer2;
};

} // namespace remotepanel

#pragma once

// The panel session: the owner of one instrument link (the desktop program has one, a service
// one per port). It runs the poll cycle (one step every 25 ms: at most one pending key command,
// the "display changed?" enquiry, the display read when needed), the failure path and the
// flash-loader probe, and tells its front ends what happened. It has no widgets; a window, a web
// server or a headless run are front ends.
//
// How a front end attaches:
//   - call attach(this) once; when the last attached front end detaches or is destroyed, the
//     session ends (as does quit(), the Exit button, or a signal caught by the program);
//   - read display() and linkStatus() for the current state, then follow displayChanged() and
//     linkStateChanged(); both are emitted only when something changed;
//   - send keys as pressKey()/releaseKey() of a PanelKey. With KeyRepeat::BySession (a mouse
//     button, a remote page) the session repeats a held arrow key with the panel's own timing
//     (the first repeat 350 ms after the press, then every 50 ms) until the release; with
//     KeyRepeat::BySender (a keyboard that repeats by itself) every press is one stroke. Keys
//     only fill the one command slot; the poll step sends it, so a burst of presses never queues
//     up on the line; commandSent() tells when a key's block goes out;
//   - on flashLoaderFound() the session has let go of the port and stopped polling; the program
//     decides what happens (the flash terminal) and calls resume() afterwards, or quit();
//   - on ended() the port is closed; the session polls no more and accepts no keys.
// Everything runs on the thread the session lives on (the GUI thread, or a thread of its own in a
// service); no call blocks beyond one poll step's wait, during which events are processed.
//
// Made without settings, the session is the desktop program's: it reads and follows the shared
// values (the stored settings, the setup dialog, the flash terminal's quit). Made with a
// LinkSettings value, it has its own and touches nothing shared, so that several sessions run in
// one process, each on its own thread.

#include "LinkSettings.h"
#include "PanelDisplay.h"
#include "PanelKey.h"
#include "PanelLink.h"

#include <QElapsedTimer>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <buslink/clsZelbusControl.h>
#include <functional>
#include <optional>

namespace remotepanel {

class PanelSession : public QObject
{
    Q_OBJECT
public:
    explicit PanelSession(QObject *parent = nullptr);
    explicit PanelSession(const LinkSettings &settings, QObject *parent = nullptr);
    ~PanelSession() override;

    // Reads the link settings (the shared ones: from the store, raising the process priority),
    // configures and opens the port and starts polling. Call once, after the first front end
    // shows.
    void start();

    // The settings the link runs with: its own, or the shared values'.
    LinkSettings linkSettings() const;

    // The instrument's display as last read; blank while the link fails.
    PanelDisplay display() const { return m_display; }
    // Where the link stands, with a sentence naming the port, its device and the cure.
    LinkStatus linkStatus() const { return m_link; }

    void pressKey(PanelKey key, KeyRepeat repeat = KeyRepeat::BySession);
    void releaseKey(PanelKey key, KeyRepeat repeat = KeyRepeat::BySession);

    // Front ends alive: the session ends when the last one goes.
    void attach(QObject *frontEnd);
    void detach(QObject *frontEnd);
    int frontEndCount() const { return int(m_frontEnds.size()); }

    // Ends the session: at the end of the poll step now running (a pending key is still sent),
    // at once when none runs. Safe to call at any moment and more than once.
    void quit();
    bool quitRequested() const;
    // Ends now, whatever runs: the port is closed and no step follows. For a program on its way
    // out (its main loop has returned); quit() is the ordinary way.
    void endNow();
    bool hasEnded() const { return m_ended; }

    // The link settings into the bus object, and the port opened; true when it is open.
    bool reconfigure();
    // After flashLoaderFound(): opens the port again and goes on polling.
    void resume();
    bool polling() const;

    // Runs work from the event loop between poll steps, never inside one: a wait in it would
    // otherwise hold the step, and the polling, until it ends.
    void runBetweenSteps(std::function<void()> work);

    // The bus object and the cycle's state, for tools, tests and the benchmarks.
    buslink::clsZelbusControl zelbus;
    bool KeyPending = false;
    bool ReleasePending = false;
    bool DisplayValid = false;
    bool RedrawPending = false;
    int16_t RepeatDelay = 0;
    int16_t RefreshCountdown = 1;
    int16_t TimeoutCount = 0;
    QByteArray KeyCommand;
    QTimer &tmrComms() { return m_tmrComms; }
    QTimer &tmrMouseRepeat() { return m_tmrMouseRepeat; }

Q_SIGNALS:
    // The LCD lines, the lamps or the blank state changed.
    void displayChanged(const remotepanel::PanelDisplay &display);
    // The link's state changed (not emitted at every step of the same state).
    void linkStateChanged(const remotepanel::LinkStatus &status);
    // The instrument sits in its flash loader; the port is closed and polling paused.
    void flashLoaderFound();
    // After every poll step that ran (tests and tools watch the cycle through it).
    void pollStepDone();
    // A key's command block is about to go on the line.
    void commandSent(const QByteArray &command);
    // The port is closed and the session is over.
    void ended();

private:
    void tmrComms_Timer();
    bool pollStep();
    bool waitForRead();
    void failurePath();
    void end();
    void publishDisplay();
    void setLink(LinkStatus status);
    void setKey(const char *command);
    void setNavCommand(int index);
    void navPressed(int index, bool service);
    void navReleased(int index);
    void tmrMouseRepeat_Timer();
    int16_t portNumber() const;
    bool &quitFlag();

    std::optional<LinkSettings> m_own;
    bool m_ownQuit = false; // the quit flag of a session with its own settings
    QTimer m_tmrComms;
    QTimer m_tmrMouseRepeat;
    PanelDisplay m_display;
    PanelDisplay m_published;
    QElapsedTimer m_diagnosed;
    LinkStatus m_link;
    QSet<QObject *> m_frontEnds;
    bool m_busy = false; // a poll step, the start or reconfigure() is running: ticks are dropped
    bool m_paused = false;
    bool m_ended = false;
};

} // namespace remotepanel

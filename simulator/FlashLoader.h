#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <optional>

namespace tqvsim {

// The instrument's flash loader. It does not speak Zelbus: it is woken by "<" at 115200 baud
// (Flash Update, then works at 19200) or ">" at 19200 baud (Quick Flash, then works at 115200),
// shows its banner, answers each firmware line with "." and abandons a transfer on escape.
class FlashLoader : public QObject
{
    Q_OBJECT
public:
    static constexpr qint32 FlashUpdateWake = 115200;
    static constexpr qint32 FlashUpdateWork = 19200;
    static constexpr qint32 QuickFlashWake = 19200;
    static constexpr qint32 QuickFlashWork = 115200;
    static constexpr int MaxLine = 200;
    // The receive termination of the panel's probe is "r": no "r" may come before the one
    // that ends "Flash Loader".
    static constexpr QByteArrayView BannerStart = "\r\nTQV318 Flash Loader V2.1";

    struct Config
    {
        int silentAfter = -1;   // stop acknowledging after this many lines; -1 never
        bool quickFlash = true; // false: an older loader that knows only Flash Update
        bool returnToInstrument = true;
    };
    // The client's current baud rate; nullopt where the link has none (a socket).
    using BaudProbe = std::function<std::optional<qint32>()>;
    // How many more bytes the line takes now without piling them up in the simulator.
    using RoomProbe = std::function<qsizetype()>;

    FlashLoader(const Config &config, BaudProbe probe, QObject *parent = nullptr);

    void start(const QString &firmware); // waits for a wake-up character
    void stop();
    void receive(QByteArrayView bytes, std::optional<qint32> clientBaud);
    // A loader with its trace on: while awake it sends text without end, as fast as the line
    // takes it (never a "." or a character of code 224, which mean something to the terminal).
    void setFlood(bool on);
    bool flooding() const { return m_flood; }
    void setRoomProbe(RoomProbe probe) { m_room = std::move(probe); }

    bool active() const { return m_state != State::Off; }
    QString stateName() const;
    qint32 workingSpeed() const { return m_work; }
    int linesReceived() const { return m_lines; }
    // The firmware in flash: the one the loader started with, or the one it last took.
    QString firmware() const { return m_firmware; }

signals:
    // Bytes the loader sends, at its working speed.
    void send(const QByteArray &bytes, qint32 baud);
    // A transfer is complete and the instrument should now run this firmware.
    void finished(const QString &firmware);

private:
    enum class State { Off, Dormant, Switching, Ready, Done };
    enum class Mode { FlashUpdate, QuickFlash };

    std::optional<Mode> wakeUp(char c, std::optional<qint32> baud, bool dormant) const;
    void wake(Mode mode);
    void onSwitchPoll();
    void endLine();
    void abandon();
    void say(const QByteArray &text);
    void onFloodTick();

    Config m_config;
    BaudProbe m_probe;
    State m_state = State::Off;
    Mode m_mode = Mode::FlashUpdate;
    qint32 m_work = 0;
    QByteArray m_line;
    bool m_overflow = false;
    bool m_escape = false;
    int m_lines = 0;
    int m_ignored = 0;
    QString m_firmware;
    QString m_newFirmware;
    QTimer m_switchPoll;
    RoomProbe m_room;
    bool m_flood = false;
    qint64 m_floodLines = 0;
    QByteArray m_floodRest;
    QTimer m_floodTimer;
    QElapsedTimer m_switchClock;
};

} // namespace tqvsim

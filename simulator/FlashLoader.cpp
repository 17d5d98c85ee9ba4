/*
 * Plays a flash loader as a state machine fed with received bytes. Once started it lies dormant
 * until a wake-up character picks the mode and working speed; a poll then waits for the client to
 * change speed before the banner goes out and lines are collected and answered. Every reply is
 * tagged with the working speed, so that must be set before anything is said. An end record either
 * leaves the loader ready for another transfer or, after a short delay, hands the new firmware
 * version back through a signal.
 */
#include "FlashLoader.h"

#include "FirmwareRecords.h"
#include "Log.h"

namespace tqvsim {

namespace {
// A real loader switches its UART in a few microseconds, long before the sender has changed
// its own speed. A pseudo-terminal cannot tell at which speed a character was sent, so the
// banner waits until the client reads at the working speed, at most this long.
constexpr int SwitchLimitMs = 300;
constexpr int ReturnDelayMs = 300;
} // namespace

FlashLoader::FlashLoader(const Config &config, BaudProbe probe, QObject *parent)
    : QObject(parent), m_config(config), m_probe(std::move(probe))
{
    m_switchPoll.setInterval(2);
    connect(&m_switchPoll, &QTimer::timeout, this, &FlashLoader::onSwitchPoll);
    m_floodTimer.setInterval(1);
    m_floodTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_floodTimer, &QTimer::timeout, this, &FlashLoader::onFloodTick);
}

// Only the timer changes here. Ticks send nothing outside Ready, so a trace switched on earlier
// begins once the banner is out. Text left in m_floodRest is kept, so a resumed trace goes on
// where it was cut.
void FlashLoader::setFlood(bool on)
{
    m_flood = on;
    if (on)
        m_floodTimer.start();
    else
        m_floodTimer.stop();
    qCInfo(lcLoader, "trace output %s", on ? "on" : "off");
}

void FlashLoader::onFloodTick()
{
    if (m_state != State::Ready) return;
    constexpr qsizetype Chunk = 4096;
    // Without a room probe each tick sends one chunk. With one, the loop fills the reported room:
    // 10000 bytes go out as 4096, 4096 and 1808, and zero room sends nothing.
    qsizetype room = m_room ? m_room() : Chunk;
    while (room > 0) {
        while (m_floodRest.size() < Chunk) {
            ++m_floodLines;
            m_floodRest += "trace " + QByteArray::number(m_floodLines).rightJustified(8, '0') +
                           " ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz 0123456789\r\n";
        }
        const qsizetype n = std::min(room, Chunk);
        say(m_floodRest.left(n));
        m_floodRest.remove(0, n);
        room -= n;
    }
}

// Drops any transfer in progress but, unlike stop(), leaves the trace setting alone. The working
// speed stays 0 until wake() chooses one.
void FlashLoader::start(const QString &firmware)
{
    m_firmware = firmware;
    m_newFirmware.clear();
    m_switchPoll.stop();
    m_state = State::Dormant;
    m_work = 0;
    m_line.clear();
    m_escape = m_overflow = false;
    m_lines = 0;
    qCInfo(lcLoader, "flash loader waiting for \"<\" at %d or \">\" at %d baud", FlashUpdateWake,
           QuickFlashWake);
}

void FlashLoader::stop()
{
    m_switchPoll.stop();
    m_floodTimer.stop();
    m_flood = false;
    m_state = State::Off;
}

QString FlashLoader::stateName() const
{
    switch (m_state) {
    case State::Off:
        return QStringLiteral("off");
    case State::Dormant:
        return QStringLiteral("dormant");
    case State::Switching:
        return QStringLiteral("switching");
    case State::Ready:
        return m_mode == Mode::FlashUpdate ? QStringLiteral("flash-update")
                                           : QStringLiteral("quick-flash");
    case State::Done:
        return QStringLiteral("done");
    }
    return {};
}

std::optional<FlashLoader::Mode> FlashLoader::wakeUp(char c, std::optional<qint32> baud,
                                                     bool dormant) const
{
    // Only at the start of a line. The panel's probe changes speed right after the wake-up
    // character, so one read when the client already sits at the working speed still counts.
    if (!dormant && (!m_line.isEmpty() || m_escape)) return std::nullopt;
    // An unknown speed matches. Both modes use the same two speeds in opposite order, so it is the
    // character, not the speed, that selects the mode.
    auto at = [&](qint32 wakeSpeed, qint32 workSpeed) {
        return !baud || *baud == wakeSpeed || *baud == workSpeed;
    };
    if (c == '<' && at(FlashUpdateWake, FlashUpdateWork)) return Mode::FlashUpdate;
    if (c == '>' && m_config.quickFlash && at(QuickFlashWake, QuickFlashWork))
        return Mode::QuickFlash;
    return std::nullopt;
}

// From here receive() only counts characters, until onSwitchPoll() moves on to Ready. Restarting
// the clock gives each wake-up the full time limit.
void FlashLoader::wake(Mode mode)
{
    m_mode = mode;
    m_work = mode == Mode::QuickFlash && m_config.quickFlash ? QuickFlashWork : FlashUpdateWork;
    m_state = State::Switching;
    m_line.clear();
    m_escape = m_overflow = false;
    m_lines = 0;
    m_ignored = 0;
    m_switchClock.start();
    m_switchPoll.start();
    qCInfo(lcLoader, "woken for %s, working at %d baud",
           mode == Mode::FlashUpdate ? "Flash Update" : "Quick Flash", m_work);
}

void FlashLoader::onSwitchPoll()
{
    const auto baud = m_probe ? m_probe() : std::nullopt;
    // Keeps waiting only while the client's speed is known, differs from the working speed and the
    // limit has not passed. A link without a speed gets its banner on the first poll.
    if (baud && *baud != m_work && m_switchClock.elapsed() < SwitchLimitMs) return;
    m_switchPoll.stop();
    if (m_ignored) qCInfo(lcLoader, "%d character(s) ignored while switching speed", m_ignored);
    m_state = State::Ready;
    say(BannerStart.toByteArray() +
        (m_mode == Mode::FlashUpdate ? " - Flash Update, " : " - Quick Flash, ") +
        QByteArray::number(m_work) + " baud\r\n");
}

// The state is looked up again for each character, so what follows a wake-up character in the same
// block is already ignored as part of the switch. One clientBaud applies to the whole block.
void FlashLoader::receive(QByteArrayView bytes, std::optional<qint32> clientBaud)
{
    bool junk = false;
    for (char c : bytes) {
        switch (m_state) {
        case State::Off:
        case State::Done:
            break;
        case State::Dormant:
            if (auto mode = wakeUp(c, clientBaud, true)) wake(*mode);
            break;
        case State::Switching:
            ++m_ignored;
            break;
        case State::Ready:
            if (auto mode = wakeUp(c, clientBaud, false)) {
                wake(*mode);
                break;
            }
            // Tested after the wake-up, because a wake-up character may rightly arrive at a speed
            // other than the working one.
            if (clientBaud && *clientBaud != m_work) {
                // Sent at another speed: noise to the loader's receiver, which drops the line.
                junk = true;
                m_line.clear();
                m_overflow = m_escape = false;
                break;
            }
            // Escape drops the line at once but abandons the transfer only when "\r" follows;
            // another character, "\n" excepted, cancels that and begins a new line. Skipping "\n"
            // lets "\r\n" end one line, not two.
            if (c == '\x1b') {
                m_line.clear();
                m_overflow = false;
                m_escape = true;
            } else if (c == '\r') {
                if (m_escape)
                    abandon();
                else
                    endLine();
            } else if (c != '\n') {
                m_escape = false;
                // The 201st character sets the flag instead of growing the buffer, and endLine()
                // then refuses the whole line.
                if (m_line.size() < MaxLine)
                    m_line.append(c);
                else
                    m_overflow = true;
            }
            break;
        }
    }
    // Reported after the loop, so a block with many unreadable characters gets a single "?".
    if (junk) {
        qCInfo(lcLoader, "characters at the wrong speed (client %d, loader %d)",
               clientBaud.value_or(0), m_work);
        say("\r\n?\r\n");
    }
}

void FlashLoader::endLine()
{
    const QByteArray line = m_line;
    const bool overflow = m_overflow;
    // Cleared before the early returns below, so the next line starts empty whatever becomes of
    // this one.
    m_line.clear();
    m_overflow = false;
    if (overflow) {
        qCWarning(lcLoader, "line longer than %d characters refused", MaxLine);
        say("\r\n? Line too long\r\n");
        return;
    }
    ++m_lines;
    if (m_config.silentAfter >= 0 && m_lines > m_config.silentAfter) {
        qCInfo(lcLoader, "line %d not acknowledged (silent after %d)", m_lines,
               m_config.silentAfter);
        return;
    }
    // Held aside until the end record; an abandoned transfer therefore leaves m_firmware as it
    // was.
    if (auto v = firmware::headerVersion(line)) m_newFirmware = *v;
    if (!firmware::isEndRecord(line)) {
        say(".");
        return;
    }
    const QString version =
        m_newFirmware.isEmpty() ? firmware::nextVersion(m_firmware) : m_newFirmware;
    qCInfo(lcLoader, "transfer complete after %d line(s), firmware %s", m_lines,
           qUtf8Printable(version));
    say(".\r\nFlash OK, firmware " + version.toLatin1() + "\r\n");
    m_firmware = version;
    m_newFirmware.clear();
    m_lines = 0;
    if (m_config.returnToInstrument) {
        m_state = State::Done;
        // start() or stop() may change the state during the delay, so it is checked again before
        // the signal. With this as context, the call is dropped if the loader is destroyed first.
        QTimer::singleShot(ReturnDelayMs, this, [this, version] {
            if (m_state == State::Done) emit finished(version);
        });
    }
}

// Says nothing when no line has been counted, so a stray escape and "\r" go unanswered.
void FlashLoader::abandon()
{
    m_escape = false;
    m_line.clear();
    if (m_lines > 0) {
        qCInfo(lcLoader, "transfer abandoned after %d line(s)", m_lines);
        say("\r\nAbandoned\r\n");
    }
    m_lines = 0;
    m_newFirmware.clear();
}

void FlashLoader::say(const QByteArray &text)
{
    emit send(text, m_work);
}

} // namespace tqvsim

/*
 * Lets two programs take turns on one link: the instrument, whose blocks are decoded and answered
 * here, and the flash loader, which gets raw bytes. onReceived passes bytes to m_wireIn in loader
 * mode, and otherwise through m_decoder and handleFrame to m_responder. Both sides send through
 * m_transmitter, which calls back onTheWire to garble bytes when the client's line settings don't
 * match. execute arms faults in member flags that handleFrame applies later. start plugs the link
 * before it enters the loader or announces ready.
 */
#include "Simulator.h"

#include "Log.h"

#include <QRandomGenerator>

namespace tqvsim {

using zelbus::Frame;

namespace {

// Draws again whenever a control character is rejected, so the result has exactly n bytes; with n
// of 0 or less it is empty.
QByteArray noise(int n)
{
    QByteArray bytes;
    bytes.reserve(n);
    auto *rng = QRandomGenerator::global();
    while (bytes.size() < n) {
        const char c = char(rng->bounded(256));
        // Noise should spoil what the client receives, not pass for a frame end or an answer.
        if (c != zelbus::ETX && c != zelbus::ACK && c != zelbus::NAK) bytes.append(c);
    }
    return bytes;
}

const char *kindName(Frame::Kind k)
{
    switch (k) {
    case Frame::Command:
        return "command";
    case Frame::Enquiry:
        return "enquiry";
    case Frame::Noise:
        return "noise";
    }
    return "?";
}

} // namespace

// Members are initialised in the order the header declares them, so m_link and m_instrument must
// stay ahead of the members whose initialisers use them.
Simulator::Simulator(const Config &config, std::unique_ptr<Link> link, QObject *parent)
    : QObject(parent), m_config(config), m_link(std::move(link)), m_instrument(config.instrument),
      m_responder(m_instrument), m_loader(config.loader,
                                          [this]() -> std::optional<qint32> {
                                              if (auto s = m_link->clientSettings()) return s->baud;
                                              return std::nullopt;
                                          }),
      m_transmitter(*m_link,
                    [this](const QByteArray &b, const LineSettings &s) { return onTheWire(b, s); }),
      m_wireIn([this](const QByteArray &bytes, const std::optional<LineSettings> &sentAs) {
          m_loader.receive(bytes, sentAs ? std::optional<qint32>(sentAs->baud) : std::nullopt);
      })
{
    m_transmitter.setWireTime(config.wireTime);
    m_wireIn.setEnabled(config.wireTime);
    // The loader is offered room only once the transmitter's queue is empty, and then what the
    // link's own backlog leaves of the window: 16000 bytes queued leave 384, and 20000 leave 0
    // rather than a negative number.
    m_loader.setRoomProbe([this]() -> qsizetype {
        constexpr qsizetype Window = 16384;
        return m_transmitter.idle() ? std::max<qsizetype>(0, Window - m_link->queued()) : 0;
    });
    connect(m_link.get(), &Link::received, this, &Simulator::onReceived);
    connect(m_link.get(), &Link::clientPresence, this, &Simulator::onClientPresence);
    connect(&m_loader, &FlashLoader::send, this, [this](const QByteArray &bytes, qint32 baud) {
        // The loader picks its own speed, so its bytes carry that baud rate and not the one in
        // m_config.line; the other settings keep their defaults.
        LineSettings s;
        s.baud = baud;
        m_transmitter.send(bytes, 0, s);
    });
    connect(&m_loader, &FlashLoader::finished, this,
            [this](const QString &firmware) { enterInstrument(firmware); });
    connect(&m_instrument, &Instrument::lcdChanged, this, [](const LcdState &lcd) {
        qCDebug(lcInstrument).noquote() << "lcd" << log::readable(lcd.line1) << "/"
                                        << log::readable(lcd.line2) << "lamps" << lcd.lamps;
    });
}

Simulator::~Simulator() = default;

bool Simulator::start(QString *error)
{
    if (!m_link->plug(error)) return false;
    qCInfo(lcSim, "instrument at %s, latency %d ms%s", qUtf8Printable(m_config.line.toString()),
           m_config.latencyMs, m_config.wireTime ? ", wire time" : "");
    if (m_config.startInLoader) enterLoader();
    emit ready(m_link->description());
    return true;
}

void Simulator::stop()
{
    m_transmitter.clear();
    m_loader.stop();
    m_link->unplug();
}

// Runs on arrival as well as on departure, so half a block from one client can't be completed by
// the next. Forgetting the line on departure makes onReceived log the next client's settings even
// if they are the same.
void Simulator::onClientPresence(bool present)
{
    // A new client hears nothing that was meant for the last one.
    m_transmitter.clear();
    m_wireIn.clear();
    m_decoder.reset();
    if (!present) m_lastClientLine.reset();
}

QByteArray Simulator::onTheWire(const QByteArray &bytes, const LineSettings &sentAs) const
{
    const auto client = m_link->clientSettings();
    // With no known client settings there is nothing to compare, so the bytes pass unchanged.
    if (!client || linesMatch(sentAs, *client, m_link->framingKnown())) return bytes;
    qCInfo(lcWire, "sent at %d baud to a client at %d: arrives as garbage", sentAs.baud,
           client->baud);
    return asSeenAtWrongSpeed(bytes);
}

void Simulator::onReceived(const QByteArray &bytes)
{
    const auto client = m_link->clientSettings();
    if (client && client != m_lastClientLine) {
        qCInfo(lcLink, "client line %s", qUtf8Printable(client->toString()));
        m_lastClientLine = client;
    }
    qCDebug(lcWire).noquote() << "rx" << log::hex(bytes) << "|" << log::readable(bytes);
    m_rxBytes += bytes.size();

    // No garbling happens here in loader mode: the client's settings travel with the bytes, and
    // the loader is given the baud rate they were sent at, once m_wireIn releases them.
    if (m_mode == Mode::Loader) {
        m_wireIn.push(bytes, client);
        return;
    }
    QByteArray heard = bytes;
    if (client && !linesMatch(m_config.line, *client, m_link->framingKnown())) {
        qCInfo(lcWire, "client at %d baud, instrument at %d: received as garbage", client->baud,
               m_config.line.baud);
        heard = asSeenAtWrongSpeed(bytes);
    }
    // feed returns its own vector, so a decoder reset while a frame is being answered doesn't
    // disturb this loop.
    for (const Frame &frame : m_decoder.feed(heard))
        handleFrame(frame);
}

void Simulator::handleFrame(const Frame &frame)
{
    if (frame.kind == Frame::Noise) {
        qCDebug(lcWire).noquote() << "ignored" << frame.text.size() << "byte(s) outside a block";
        return;
    }
    ++m_blocks;
    qCInfo(lcWire).noquote() << kindName(frame.kind) << log::readable(frame.text)
                             << QStringLiteral("cc %1 %2")
                                    .arg(frame.check, 2, 16, QLatin1Char('0'))
                                    .arg(frame.checkOk ? QStringLiteral("ok")
                                                       : QStringLiteral("WRONG"));
    // Muting comes after the block is counted and logged but before the responder sees it, so
    // armed faults stay armed.
    if (m_muted) {
        qCInfo(lcWire, "muted: no answer");
        return;
    }
    const Answer answer = m_responder.answer(frame, m_nakNext);
    // The request is used up by a refusal, not by the next block as such; an answer without
    // refused set leaves it armed.
    if (answer.refused) m_nakNext = false;

    QByteArray bytes = answer.bytes;
    if (answer.kind == Answer::Reply && m_badCcNext) {
        // Inverting all eight bits guarantees a wrong value: 0x41 becomes 0xBE. ACK and NAK carry
        // no check character, so the fault waits for a reply.
        bytes.back() = char(~quint8(bytes.back()));
        m_badCcNext = false;
        qCInfo(lcWire, "check character spoiled on request");
    }
    // Indexed by answer.kind, so the order must follow the values of that enum.
    static const char *const kinds[] = {"no answer", "ACK", "NAK", "reply"};
    qCInfo(lcWire).noquote() << "->" << kinds[answer.kind] << QString::fromLatin1(answer.why);
    if (answer.kind == Answer::Silence) return;
    // Stray bytes go out in front of the next answer of any kind; silence has already returned
    // above and leaves them waiting.
    if (!m_strayNext.isEmpty()) {
        bytes.prepend(m_strayNext);
        m_strayNext.clear();
    }
    // The delays add up: 20 ms latency and 100 ms from the slow command make the answer due after
    // 120 ms.
    m_transmitter.send(bytes, m_config.latencyMs + m_slowMs, m_config.line);
}

// The queues are emptied before the loader starts, so nothing meant for the instrument reaches it,
// and bytes the loader sends while starting aren't dropped.
void Simulator::enterLoader()
{
    m_mode = Mode::Loader;
    m_decoder.reset();
    m_transmitter.clear();
    m_wireIn.clear();
    m_loader.start(m_instrument.firmware());
    qCInfo(lcSim, "running the flash loader");
}

// Also the end of a loader run, through its finished signal. Unlike enterLoader this leaves
// m_transmitter alone, so what the loader has already queued still goes out.
void Simulator::enterInstrument(const QString &firmware)
{
    m_loader.stop();
    m_wireIn.clear();
    m_mode = Mode::Instrument;
    m_decoder.reset();
    m_instrument.boot(firmware);
    qCInfo(lcSim, "running the instrument, firmware %s", qUtf8Printable(firmware));
}

QString Simulator::status() const
{
    auto yesNo = [](bool b) { return b ? QStringLiteral("yes") : QStringLiteral("no"); };
    const auto client = m_link->clientSettings();
    QString s =
        QStringLiteral("ok mode=%1")
            .arg(m_mode == Mode::Loader ? QStringLiteral("loader") : QStringLiteral("instrument"));
    if (m_mode == Mode::Loader)
        s += QStringLiteral(" loader=%1 lines=%2 flood=%3")
                 .arg(m_loader.stateName())
                 .arg(m_loader.linesReceived())
                 .arg(yesNo(m_loader.flooding()));
    else
        s += QStringLiteral(" screen=%1 lamps=%2")
                 .arg(m_instrument.screenName())
                 .arg(m_instrument.lcd().lamps);
    // Counts bytes as they arrive in both modes, before any wire delay, whereas blocks below
    // counts decoded blocks without noise, muted ones included.
    s += QStringLiteral(" rx=%1").arg(m_rxBytes);
    s += QStringLiteral(" firmware=%1 blocks=%2 muted=%3 nak-next=%4 bad-cc-next=%5 slow=%6 "
                        "plugged=%7 client=%8")
             .arg(m_instrument.firmware())
             .arg(m_blocks)
             .arg(yesNo(m_muted), yesNo(m_nakNext), yesNo(m_badCcNext))
             .arg(m_slowMs)
             .arg(yesNo(m_link->plugged()))
             .arg(client ? client->toString() : QStringLiteral("-"));
    return s;
}

// Nak-next, bad-cc-next and stray are used up by handleFrame, while mute and slow last until
// another command changes them. Nothing here resets them on a change of mode or client.
QString Simulator::execute(const ControlCommand &c)
{
    const QString ok = QStringLiteral("ok");
    switch (c.verb) {
    case ControlCommand::Help:
        return controlHelp() + QStringLiteral("\nok");
    case ControlCommand::Status:
        return status();
    case ControlCommand::NakNext:
        m_nakNext = true;
        return ok;
    case ControlCommand::BadCcNext:
        m_badCcNext = true;
        return ok;
    case ControlCommand::Mute:
        m_muted = true;
        return ok;
    case ControlCommand::Unmute:
        m_muted = false;
        return ok;
    case ControlCommand::Garbage:
        // Goes straight to the transmitter without delay, so it is sent even when muted, and in
        // either mode.
        m_transmitter.send(noise(c.number), 0, m_config.line);
        return ok;
    case ControlCommand::Stray:
        m_strayNext = c.bytes;
        return ok;
    case ControlCommand::Slow:
        m_slowMs = c.number;
        return ok;
    case ControlCommand::Unplug:
        m_transmitter.clear();
        // The link may report no departure if no client was connected, so the decoder is reset
        // here as well. The mode is kept, and plug resumes in it.
        m_decoder.reset();
        m_link->unplug();
        return ok;
    case ControlCommand::Plug: {
        if (m_link->plugged())
            return QStringLiteral("ok already plugged: %1").arg(m_link->description());
        QString error;
        if (!m_link->plug(&error)) return QStringLiteral("error: %1").arg(error);
        emit ready(m_link->description());
        return QStringLiteral("ok %1").arg(m_link->description());
    }
    case ControlCommand::Loader:
        enterLoader();
        return ok;
    case ControlCommand::Instrument:
        // From the loader, the firmware it holds is booted, not the one the instrument ran before;
        // in instrument mode this is a restart with the same firmware.
        enterInstrument(m_mode == Mode::Loader ? m_loader.firmware() : m_instrument.firmware());
        return ok;
    case ControlCommand::Flood:
        if (m_mode != Mode::Loader) return QStringLiteral("error: the flash loader is not running");
        m_loader.setFlood(c.number != 0);
        return ok;
    case ControlCommand::Fault:
        if (m_mode == Mode::Loader) return QStringLiteral("error: the flash loader is running");
        m_instrument.raiseFault(c.bytes);
        return ok;
    case ControlCommand::Dut:
        m_instrument.setDeviceUnderTest(c.open ? std::nullopt : std::optional<double>(c.value));
        return ok;
    case ControlCommand::Ambient:
        m_instrument.setAmbient(c.value);
        return ok;
    case ControlCommand::Quit:
        // Only raises the signal; this command stops nothing itself.
        emit quitRequested();
        return ok;
    }
    // Each case returns, so this is reached only by a verb that has no case above.
    return QStringLiteral("error: not handled");
}

} // namespace tqvsim

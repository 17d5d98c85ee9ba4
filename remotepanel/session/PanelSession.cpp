#include "PanelSession.h"

#include "CheckFlashLoader.h"
#include "ConfigureLink.h"
#include "LinkDiagnosis.h"
#include "SharedValues.h"
#include "StoredSettings.h"
#include "modProcessPriority.h"

#include <QCoreApplication>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcSession, "remotepanel.session", QtWarningMsg)

using namespace buslink;

namespace remotepanel {

namespace {

// Item "a": a number, with the spaces a conversion of text to a number allows.
std::optional<double> asNumber(const QByteArray &text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

std::optional<int16_t> asInt16(const QByteArray &text)
{
    bool ok = false;
    const short value = text.trimmed().toShort(&ok);
    return ok ? std::optional(int16_t(value)) : std::nullopt;
}

} // namespace

PanelSession::PanelSession(QObject *parent) : QObject(parent)
{
    qRegisterMetaType<PanelDisplay>();
    qRegisterMetaType<LinkStatus>();
    zelbus.setEchoRemoval(ec_none);
    m_tmrComms.setInterval(25);
    // A coarse timer may fire up to a twentieth late; the poll period is what the panel feels like.
    m_tmrComms.setTimerType(Qt::PreciseTimer);
    connect(&m_tmrComms, &QTimer::timeout, this, &PanelSession::tmrComms_Timer);
    m_tmrMouseRepeat.setInterval(50);
    m_tmrMouseRepeat.setProperty("Tag", QStringLiteral("6"));
    connect(&m_tmrMouseRepeat, &QTimer::timeout, this, &PanelSession::tmrMouseRepeat_Timer);
}

PanelSession::PanelSession(const LinkSettings &settings, QObject *parent) : PanelSession(parent)
{
    m_own = settings;
}

PanelSession::~PanelSession()
{
    endNow();
}

void PanelSession::start()
{
    if (m_ended) return;
    m_busy = true;
    // Sessions with their own settings leave the process to whoever runs them: the bus object
    // raised the priority once for the process, and a quit already asked for stands.
    if (!m_own) {
        modProcessPriority::SetProcessPriority(0, 0,
                                               modProcessPriority::ABOVE_NORMAL_PRIORITY_CLASS);
        // A session that ended before in this process (its window closed) left the flag set; an
        // ended session never starts again, so a quit asked for this one is not lost here.
        shared().QuitRequested = false;
        shared().FlashTerminalActive = false;
    }
    KeyPending = false;
    RefreshCountdown = 1;
    TimeoutCount = 0;
    if (!m_own) StoredSettings::ReadLinkSettings();
    reconfigure();
    m_busy = false;
    m_tmrComms.start();
}

LinkSettings PanelSession::linkSettings() const
{
    return m_own ? *m_own : shared().link();
}

int16_t PanelSession::portNumber() const
{
    return m_own ? m_own->port : shared().PortNumber;
}

bool &PanelSession::quitFlag()
{
    return m_own ? m_ownQuit : shared().QuitRequested;
}

bool PanelSession::reconfigure()
{
    const bool wasBusy = m_busy;
    m_busy = true;
    if (m_own)
        ::ConfigureLink(zelbus, *m_own);
    else
        ::ConfigureLink(zelbus);
    m_busy = wasBusy;
    return zelbus.PortOpen();
}

void PanelSession::resume()
{
    if (m_ended || !m_paused) return;
    m_paused = false;
    if (quitRequested()) {
        end();
        return;
    }
    reconfigure();
    m_tmrComms.start();
}

bool PanelSession::polling() const
{
    return m_tmrComms.isActive() && !m_paused && !m_ended;
}

void PanelSession::attach(QObject *frontEnd)
{
    if (!frontEnd || m_frontEnds.contains(frontEnd)) return;
    m_frontEnds.insert(frontEnd);
    connect(frontEnd, &QObject::destroyed, this, [this, frontEnd] { detach(frontEnd); });
}

void PanelSession::detach(QObject *frontEnd)
{
    if (!m_frontEnds.remove(frontEnd)) return;
    disconnect(frontEnd, &QObject::destroyed, this, nullptr);
    if (m_frontEnds.isEmpty()) quit();
}

bool PanelSession::quitRequested() const
{
    return m_own ? m_ownQuit : shared().QuitRequested;
}

void PanelSession::quit()
{
    quitFlag() = true;
    // A running cycle ends at its next step, after the key that is still pending; one that does
    // not run has nothing to finish.
    if (!m_busy && !polling()) end();
}

void PanelSession::endNow()
{
    quitFlag() = true;
    end();
}

void PanelSession::runBetweenSteps(std::function<void()> work)
{
    QTimer::singleShot(1, this, [this, work = std::move(work)]() mutable {
        if (m_busy)
            runBetweenSteps(std::move(work));
        else
            work();
    });
}

void PanelSession::tmrComms_Timer()
{
    if (m_busy || m_ended || m_paused) return;
    m_busy = true;
    if (pollStep()) {
        if (!m_ended && m_link.state != LinkState::Online)
            setLink(LinkDiagnosis::online(portNumber()));
    } else {
        failurePath();
    }
    m_busy = false;
    emit pollStepDone();
}

bool PanelSession::waitForRead()
{
    while (zelbus.ReceiveInProgress() && !quitRequested()) {
        QCoreApplication::processEvents();
        if (!zelbus.IsPortAvailable(portNumber())) return false;
        // Also after the pass in which the read ended: an instrument on a half-duplex line may
        // need that gap after its answer before the next block comes.
        zelbus.Sleep(5);
    }
    return true;
}

// One poll step; false runs the failure path.
bool PanelSession::pollStep()
{
    if (!zelbus.IsPortAvailable(portNumber())) return false;
    if (!zelbus.PortOpen()) zelbus.setPortOpen(true);

    QByteArray command;
    if (KeyPending) {
        command = KeyCommand;
        KeyPending = false;
    } else if (ReleasePending) {
        command = "M109";
        ReleasePending = false;
    }
    if (!command.isEmpty()) {
        emit commandSent(command);
        zelbus.Send("01" + command, zb_COMMAND, std::nullopt, true);
        if (!waitForRead()) return false;
    }

    if (quitRequested()) {
        end();
        return true;
    }

    zelbus.Send("01M101", zb_ENQUIRY);
    zelbus.ReceiveAsEvent(std::nullopt, std::nullopt, QVariant(100));
    if (!waitForRead()) return false;
    if (zelbus.LastError() == er_TIMEOUT) return false;
    const std::optional<double> a = asNumber(zelbus.GetZelbusItem("a"));
    if (!a) return false;
    if (*a == 1)
        RefreshCountdown = 0;
    else
        --RefreshCountdown;

    PanelDisplay next = m_display;
    bool redraw = false;
    if (RefreshCountdown < 1) {
        RefreshCountdown = 25;
        zelbus.Send("01M100", zb_ENQUIRY);
        zelbus.ReceiveAsEvent(std::nullopt, std::nullopt, QVariant(100));
        if (!waitForRead()) return false;
        if (zelbus.LastError() == er_TIMEOUT) return false;
        if (zelbus.GetZelbusItem("b") == "2x16") {
            DisplayValid = true;
            next.line1 = zelbus.GetZelbusItem("c");
            next.line2 = zelbus.GetZelbusItem("d");
            const std::optional<int16_t> e = asInt16(zelbus.GetZelbusItem("e"));
            if (!e) return false;
            next.lamps = *e;
            next.blank = false;
            redraw = true;
        } else {
            DisplayValid = false;
        }
    }

    if (!DisplayValid &&
        (!next.line1.isEmpty() || !next.line2.isEmpty() || next.lamps != 0 || !next.blank)) {
        next.line1.clear();
        next.line2.clear();
        next.lamps &= 1;
        next.blank = true;
        redraw = true;
    }
    if (redraw) {
        m_display = next;
        publishDisplay();
    }
    return true;
}

void PanelSession::failurePath()
{
    m_display.line1.clear();
    m_display.line2.clear();
    m_display.lamps &= 1;
    m_display.blank = true;
    publishDisplay();
    RefreshCountdown = 0;
    // A step that was running when the program was told to end probes nothing.
    if (quitRequested()) {
        end();
        return;
    }
    const int port = portNumber();
    if (zelbus.LastError() == er_TIMEOUT) {
        if (m_link.state != LinkState::NoAnswer || m_link.port != port)
            setLink(LinkDiagnosis::silent(port));
        if (++TimeoutCount >= 5) {
            TimeoutCount = 0;
            const bool wasBusy = m_busy;
            m_busy = true;
            const bool loader = ProbeFlashLoader(zelbus);
            m_busy = wasBusy;
            if (loader) {
                if (!m_own) shared().FlashTerminalActive = true;
                m_paused = true;
                m_tmrComms.stop();
                m_tmrMouseRepeat.stop();
                setLink({LinkState::FlashLoader, port, m_link.device,
                         tr("COM%1: the instrument is in its flash loader").arg(port)});
                emit flashLoaderFound();
                return;
            }
            // An ending program does not open its port again.
            if (!quitRequested()) reconfigure();
        }
    } else {
        const bool wasOpen = zelbus.PortOpen();
        const QString detail = zelbus.LastErrorDescription();
        if (zelbus.ReceiveInProgress()) zelbus.AbortRead();
        zelbus.setPortOpen(false);
        // Looking for the holder reads /proc: once a second is enough for a port that stays out.
        if (m_link.port != port || m_link.ok() || m_link.state == LinkState::Starting ||
            !m_diagnosed.isValid() || m_diagnosed.hasExpired(1000)) {
            m_diagnosed.start();
            setLink(LinkDiagnosis::portFailure(port, wasOpen, detail));
        }
    }
    if (quitRequested()) end();
}

void PanelSession::end()
{
    if (m_ended) return;
    m_ended = true;
    m_paused = false;
    m_tmrComms.stop();
    m_tmrMouseRepeat.stop();
    zelbus.AbortRead();
    zelbus.setPortOpen(false);
    setLink({LinkState::Ended, m_link.port, m_link.device, QString()});
    emit ended();
}

void PanelSession::publishDisplay()
{
    if (m_display == m_published) return;
    m_published = m_display;
    emit displayChanged(m_display);
}

void PanelSession::setLink(LinkStatus status)
{
    if (status == m_link) return;
    LinkDiagnosis::log(m_link, status);
    m_link = std::move(status);
    emit linkStateChanged(m_link);
}

// Keys: they only fill the one command slot (a newer command replaces one not yet sent).

void PanelSession::setKey(const char *command)
{
    if (m_ended) return;
    KeyCommand = command;
    KeyPending = true;
}

void PanelSession::setNavCommand(int index)
{
    static const char *const commands[] = {"M102", "M103", "M104", "M105"};
    if (index >= 0 && index < 4) setKey(commands[index]);
}

void PanelSession::navPressed(int index, bool service)
{
    if (index == 0 && service) {
        setKey("M100");
        return;
    }
    m_tmrMouseRepeat.start();
    RepeatDelay = int16_t(m_tmrMouseRepeat.property("Tag").toString().toInt());
    setNavCommand(index);
}

void PanelSession::navReleased(int index)
{
    if (m_tmrMouseRepeat.isActive())
        m_tmrMouseRepeat.stop();
    else
        setNavCommand(index);
    if (KeyCommand == "M104") ReleasePending = true;
}

void PanelSession::tmrMouseRepeat_Timer()
{
    if (RepeatDelay <= 0)
        KeyPending = true;
    else
        --RepeatDelay;
}

namespace {
int navIndex(PanelKey key)
{
    switch (key) {
    case PanelKey::Up:
        return 0;
    case PanelKey::Down:
        return 1;
    case PanelKey::Left:
        return 2;
    case PanelKey::Right:
        return 3;
    default:
        return -1;
    }
}
} // namespace

void PanelSession::pressKey(PanelKey key, KeyRepeat repeat)
{
    if (m_ended) return;
    if (repeat == KeyRepeat::BySession) {
        if (const int nav = navIndex(key); nav >= 0) {
            navPressed(nav, false);
            return;
        }
        if (key == PanelKey::Service) {
            navPressed(0, true);
            return;
        }
    }
    switch (key) {
    case PanelKey::Up:
        setKey("M102");
        break;
    case PanelKey::Down:
        setKey("M103");
        break;
    case PanelKey::Left:
        setKey("M104");
        break;
    case PanelKey::Right:
        setKey("M105");
        break;
    case PanelKey::Enter:
        setKey("M101");
        break;
    case PanelKey::Escape:
        setKey("M108");
        break;
    case PanelKey::Start:
        setKey("M106");
        break;
    case PanelKey::Reset:
        setKey("M107");
        break;
    case PanelKey::Service:
        setKey("M100");
        break;
    }
}

void PanelSession::releaseKey(PanelKey key, KeyRepeat repeat)
{
    if (m_ended) return;
    if (repeat == KeyRepeat::BySession) {
        if (const int nav = navIndex(key); nav >= 0) navReleased(nav);
        else if (key == PanelKey::Escape) setKey("M109");
        return;
    }
    // A keyboard: the keys whose release the instrument must hear.
    if (key == PanelKey::Left || key == PanelKey::Escape) setKey("M109");
}

} // namespace remotepanel

/*
 * Simulates a resistance tester whose current screen decides what each key does. Keys and bench
 * events change the fields, and the display is then rebuilt from them as a whole and published
 * only if it differs from the last one. A test runs on a repeating timer that redraws the progress
 * and, once the clock reaches the test time, judges the measured value. Code that changes
 * something shown on screen must therefore render afterwards, or the display and its change
 * indication stay behind.
 */
#include "Instrument.h"

#include "Log.h"

#include <algorithm>
#include <cmath>

namespace tqvsim {

namespace {

constexpr int LcdWidth = 16;

// Left text, right text pushed to the end of a 16-character line.
QByteArray fit(const QByteArray &left, const QByteArray &right = {})
{
    QByteArray line = left;
    // Normally fills the space between the two texts: 6 characters of temperature and the 7 of "Fw
    // 1.04" leave a gap of 3. If they don't fit, one space separates them and the right text is
    // cut at column 16.
    const qsizetype gap = LcdWidth - left.size() - right.size();
    if (gap >= 0)
        line.append(QByteArray(gap, ' '));
    else if (!right.isEmpty())
        line.append(' ');
    line.append(right);
    line.truncate(LcdWidth);
    if (line.size() < LcdWidth) line.append(QByteArray(LcdWidth - line.size(), ' '));
    // A double quote would end the quoted item in the display reply.
    line.replace('"', '\'');
    return line;
}

QByteArray centred(const QByteArray &text)
{
    // A 9-character text gets 3 spaces before it and, through fit(), 4 after. Text wider than the
    // line gets none and is cut.
    const qsizetype pad = std::max<qsizetype>(0, (LcdWidth - text.size()) / 2);
    return fit(QByteArray(pad, ' ') + text);
}

QByteArray number(double v)
{
    return QByteArray::number(v, 'f', 1);
}

} // namespace

std::optional<Key> keyForCommand(QByteArrayView command)
{
    // The position in this table is the last digit of the command: "M103" gives keys[3],
    // Key::Down. Reordering the entries changes the commands.
    static constexpr Key keys[] = {Key::ShiftCtrlUp, Key::Enter,  Key::Up,    Key::Down,
                                   Key::Left,        Key::Right,  Key::Start, Key::Reset,
                                   Key::Escape,      Key::Release};
    // The length check must come first, since command[3] is read below.
    if (command.size() != 4 || !command.startsWith("M10")) return std::nullopt;
    const char d = command[3];
    if (d < '0' || d > '9') return std::nullopt;
    return keys[d - '0'];
}

const char *keyName(Key key)
{
    switch (key) {
    case Key::ShiftCtrlUp:
        return "shift+ctrl+up";
    case Key::Enter:
        return "enter";
    case Key::Up:
        return "up";
    case Key::Down:
        return "down";
    case Key::Left:
        return "left";
    case Key::Right:
        return "right";
    case Key::Start:
        return "start";
    case Key::Reset:
        return "reset";
    case Key::Escape:
        return "escape";
    case Key::Release:
        return "release";
    }
    return "?";
}

// The render() here fills m_lcd before anything can be connected to lcdChanged(), so a new
// listener has to fetch the first display through lcd().
Instrument::Instrument(const Config &config, QObject *parent)
    : QObject(parent), m_testTimeS(config.testTimeS), m_firmware(config.firmware)
{
    m_runTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_runTimer, &QTimer::timeout, this, &Instrument::onRunTick);
    render();
}

LcdState Instrument::readDisplay()
{
    m_changed = false;
    return m_lcd;
}

void Instrument::press(Key key)
{
    // Handled ahead of the screens, so Reset works everywhere, even during a test or a fault.
    if (key == Key::Reset) {
        resetAll();
        render();
        return;
    }
    if (key == Key::Release) return; // the release of Left or Escape has no function of its own

    switch (m_screen) {
    case Screen::Home:
        if (key == Key::Enter)
            m_screen = Screen::Menu;
        else if (key == Key::ShiftCtrlUp)
            m_screen = Screen::Service;
        else if (key == Key::Start)
            startRun();
        break;
    case Screen::Menu:
        // Adding SettingCount - 1 steps back without going negative: from 0, (0 + 3) % 4 gives 3,
        // the last entry.
        if (key == Key::Up)
            m_menuIndex = (m_menuIndex + SettingCount - 1) % SettingCount;
        else if (key == Key::Down)
            m_menuIndex = (m_menuIndex + 1) % SettingCount;
        else if (key == Key::Enter && m_menuIndex != Firmware) {
            // Editing works on a copy, so Escape can leave without touching the setting. Firmware
            // is shown in the menu but can't be opened for editing.
            m_editValue = settingCurrent(m_menuIndex);
            m_screen = Screen::Edit;
        } else if (key == Key::Escape)
            m_screen = Screen::Home;
        else if (key == Key::Start)
            startRun();
        break;
    case Screen::Edit:
        if (key == Key::Right || key == Key::Up)
            editStep(+1);
        else if (key == Key::Left || key == Key::Down)
            editStep(-1);
        else if (key == Key::Enter) {
            if (m_menuIndex == LowLimit)
                m_lowLimit = m_editValue;
            else if (m_menuIndex == HighLimit)
                m_highLimit = m_editValue;
            else if (m_menuIndex == TestTime)
                m_testTimeS = m_editValue;
            m_screen = Screen::Menu;
        } else if (key == Key::Escape)
            m_screen = Screen::Menu;
        break;
    case Screen::Service:
        if (key == Key::Escape || key == Key::Enter || key == Key::ShiftCtrlUp)
            m_screen = Screen::Home;
        else if (key == Key::Start)
            startRun();
        break;
    case Screen::Running:
        // Other keys are ignored during a test, so a second Start doesn't restart it. An aborted
        // run is not counted in m_runs.
        if (key == Key::Escape) {
            m_runTimer.stop();
            m_screen = Screen::Aborted;
        }
        break;
    case Screen::Result:
    case Screen::Aborted:
        if (key == Key::Enter || key == Key::Escape)
            m_screen = Screen::Home;
        else if (key == Key::Start)
            startRun();
        break;
    case Screen::Fault:
        break; // only Reset clears a fault
    }
    render();
}

// Steps by 0.5 and stops at the ends of the range. The test time has a lower end of 0.5 s, so
// editing can't bring it to zero.
void Instrument::editStep(int direction)
{
    if (m_menuIndex == TestTime)
        m_editValue = std::clamp(m_editValue + 0.5 * direction, 0.5, 60.0);
    else
        m_editValue = std::clamp(m_editValue + 0.5 * direction, 0.0, 999.5);
}

// Clears the lamp of the previous result. It doesn't draw; press() renders after calling it.
void Instrument::startRun()
{
    m_resultLamp = 0;
    m_screen = Screen::Running;
    m_runClock.start();
    // Aims at ten redraws per test within 20 to 250 ms: 1 s gives 100 ms, while 3 s would give 300
    // and is held at 250.
    const int interval = std::clamp(int(m_testTimeS * 1000 / 10), 20, 250);
    m_runTimer.start(interval);
    qCInfo(lcInstrument, "test started, %.1f s", m_testTimeS);
}

// The clock decides the end, not the number of ticks, so delayed ticks don't add up. The test ends
// on the first tick at or after the test time, and the render() here also draws the outcome that
// finishRun() leaves.
void Instrument::onRunTick()
{
    if (m_runClock.elapsed() >= qint64(m_testTimeS * 1000)) finishRun();
    render();
}

void Instrument::finishRun()
{
    m_runTimer.stop();
    ++m_runs;
    // The device is looked at only now, so one connected or removed during the test still counts.
    // An open probe adds to both counters, which keeps passes equal to runs minus fails on the
    // service screen.
    if (!m_dut) {
        ++m_fails;
        m_faultText = "Probe open";
        m_screen = Screen::Fault;
        qCInfo(lcInstrument, "test ended in a fault: probe open");
        return;
    }
    m_measured = *m_dut;
    // The limits themselves pass: with 90.0 and 110.0, a reading of 90.0 is a pass and 110.1 a
    // P-fail.
    if (m_measured < m_lowLimit) {
        m_verdict = Verdict::NFail;
        m_resultLamp = lamp::NFail;
    } else if (m_measured > m_highLimit) {
        m_verdict = Verdict::PFail;
        m_resultLamp = lamp::PFail;
    } else {
        m_verdict = Verdict::Pass;
        m_resultLamp = lamp::Pass;
    }
    if (m_verdict != Verdict::Pass) ++m_fails;
    m_screen = Screen::Result;
    qCInfo(lcInstrument, "test ended: %s",
           m_verdict == Verdict::Pass    ? "pass"
           : m_verdict == Verdict::NFail ? "N-fail"
                                         : "P-fail");
}

// Limits, test time, ambient temperature and counters survive. Callers must render afterwards.
void Instrument::resetAll()
{
    m_runTimer.stop();
    m_screen = Screen::Home;
    m_resultLamp = 0;
    m_faultText.clear();
}

// Stops a running test before finishRun() can count it. An empty text falls back to the same
// wording as an open probe.
void Instrument::raiseFault(const QByteArray &text)
{
    m_runTimer.stop();
    m_faultText = text.isEmpty() ? QByteArray("Probe open") : text;
    m_screen = Screen::Fault;
    render();
}

void Instrument::setAmbient(double celsius)
{
    m_ambient = celsius;
    render();
}

// Needs no render(): the display shows m_measured, which takes this value only when a test
// finishes.
void Instrument::setDeviceUnderTest(std::optional<double> ohms)
{
    m_dut = ohms;
}

// Limits, test time and run counters carry over the restart; only the firmware, screen, lamps,
// fault text and menu position change.
void Instrument::boot(const QString &firmware)
{
    m_firmware = firmware;
    resetAll();
    m_menuIndex = 0;
    render();
}

QString Instrument::screenName() const
{
    switch (m_screen) {
    case Screen::Home:
        return QStringLiteral("home");
    case Screen::Menu:
        return QStringLiteral("menu");
    case Screen::Edit:
        return QStringLiteral("edit");
    case Screen::Service:
        return QStringLiteral("service");
    case Screen::Running:
        return QStringLiteral("running");
    case Screen::Result:
        return QStringLiteral("result");
    case Screen::Aborted:
        return QStringLiteral("aborted");
    case Screen::Fault:
        return QStringLiteral("fault");
    }
    return {};
}

QByteArray Instrument::settingName(int setting) const
{
    switch (setting) {
    case LowLimit:
        return "Lo limit";
    case HighLimit:
        return "Hi limit";
    case TestTime:
        return "Test time";
    case Firmware:
        return "Firmware";
    }
    return {};
}

// Firmware has no number and yields 0, which settingValue() ignores for that entry.
double Instrument::settingCurrent(int setting) const
{
    switch (setting) {
    case LowLimit:
        return m_lowLimit;
    case HighLimit:
        return m_highLimit;
    case TestTime:
        return m_testTimeS;
    }
    return 0;
}

// Each lcdchar code is a single byte, so the byte lengths that fit() and centred() work with equal
// columns on the LCD.
QByteArray Instrument::settingValue(int setting, double value) const
{
    switch (setting) {
    case LowLimit:
    case HighLimit:
        return number(value) + lcdchar::Ohm;
    case TestTime:
        return number(value) + 's';
    case Firmware:
        return m_firmware.toLatin1();
    }
    return {};
}

void Instrument::render()
{
    LcdState next;
    next.lamps = lamp::Indication;
    switch (m_screen) {
    case Screen::Home:
        next.line1 = fit("TQV318", "Ready");
        next.line2 = fit(number(m_ambient) + lcdchar::Degree + 'C', "Fw " + m_firmware.toLatin1());
        break;
    case Screen::Menu:
        next.line1 = fit("Setup", QByteArray::number(m_menuIndex + 1) + '/' +
                                      QByteArray::number(int(SettingCount)));
        next.line2 =
            fit(settingName(m_menuIndex), settingValue(m_menuIndex, settingCurrent(m_menuIndex)));
        break;
    case Screen::Edit:
        next.line1 = fit(settingName(m_menuIndex));
        next.line2 = centred("< " + settingValue(m_menuIndex, m_editValue) + " >");
        break;
    case Screen::Service:
        next.line1 = fit("Service", "Runs " + QByteArray::number(m_runs));
        next.line2 = fit("Pass " + QByteArray::number(m_runs - m_fails),
                         "Fail " + QByteArray::number(m_fails));
        break;
    case Screen::Running: {
        // The last tick can come late, so the time shown is capped at the test time.
        const double elapsed = std::min(m_runClock.elapsed() / 1000.0, m_testTimeS);
        // Halfway through a 3 s test this is 16 * 1.5 / 3 = 8 blocks. The lower bound on the
        // divisor avoids dividing by zero.
        const int filled = int(std::lround(LcdWidth * elapsed / std::max(m_testTimeS, 0.001)));
        next.line1 = fit("Testing", number(elapsed) + 's');
        next.line2 = fit(QByteArray(std::clamp(filled, 0, LcdWidth), lcdchar::Block));
        break;
    }
    case Screen::Result:
        next.line1 = fit("Result", m_verdict == Verdict::Pass    ? "PASS"
                                   : m_verdict == Verdict::NFail ? "N-FAIL"
                                                                 : "P-FAIL");
        next.line2 = fit("R", number(m_measured) + lcdchar::Ohm);
        break;
    case Screen::Aborted:
        next.line1 = fit("Test aborted");
        next.line2 = fit({});
        break;
    case Screen::Fault:
        next.line1 = fit("FAULT");
        next.line2 = fit(m_faultText);
        next.lamps |= lamp::Fault;
        break;
    }
    // Added on whichever screen is showing, so the result lamp stays lit after the result screen
    // is left, until a new test or a reset clears it.
    next.lamps |= m_resultLamp;
    // A redraw without a visible difference must not raise the change indication. Once raised it
    // stays until readDisplay(), even if the display has changed back by then.
    if (next == m_lcd) return;
    // Both fields are set before the signal, so a directly connected slot that calls readDisplay()
    // gets the new display and its clearing of the flag lasts.
    m_lcd = next;
    m_changed = true;
    emit lcdChanged(m_lcd);
}

} // namespace tqvsim

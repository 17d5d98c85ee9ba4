#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <optional>

namespace tqvsim {

// The two LCD lines (16 codes each, of the LCD's own character set) and the lamp bits.
struct LcdState
{
    QByteArray line1;
    QByteArray line2;
    int lamps = 0;

    friend bool operator==(const LcdState &, const LcdState &) = default;
};

namespace lamp {
inline constexpr int Indication = 0x01; // the instrument has a fault indication at all
inline constexpr int Fault = 0x02;
inline constexpr int NFail = 0x04;
inline constexpr int Pass = 0x08;
inline constexpr int PFail = 0x10;
} // namespace lamp

// Codes of the LCD's character ROM (HD44780 style) that the screens use.
namespace lcdchar {
inline constexpr char Degree = char(0xDF);
inline constexpr char Ohm = char(0xF4);
inline constexpr char Block = char(0xFF);
} // namespace lcdchar

enum class Key { ShiftCtrlUp, Enter, Up, Down, Left, Right, Start, Reset, Escape, Release };

// "M100" .. "M109" to the key they stand for.
std::optional<Key> keyForCommand(QByteArrayView command);
const char *keyName(Key key);

// A small bench tester: it measures the resistance of the device under test for a few seconds
// and judges it against a low and a high limit (N-fail below, P-fail above). Its menus edit the
// limits and the test time.
class Instrument : public QObject
{
    Q_OBJECT
public:
    struct Config
    {
        double testTimeS = 3.0;
        QString firmware = QStringLiteral("1.04");
    };

    explicit Instrument(const Config &config, QObject *parent = nullptr);

    void press(Key key);

    // Change indication for the enquiry "M101": display or lamps differ since the last read.
    bool changedSinceRead() const { return m_changed; }
    // The display enquiry "M100"; clears the change indication.
    LcdState readDisplay();
    const LcdState &lcd() const { return m_lcd; }

    // The bench around the instrument, driven from the control input.
    void raiseFault(const QByteArray &text);
    void setAmbient(double celsius);
    void setDeviceUnderTest(std::optional<double> ohms); // nullopt: the probe is open
    void boot(const QString &firmware);                  // start again, e.g. after flashing

    QString firmware() const { return m_firmware; }
    QString screenName() const;
    bool running() const { return m_screen == Screen::Running; }

signals:
    void lcdChanged(const tqvsim::LcdState &lcd);

private:
    enum class Screen { Home, Menu, Edit, Service, Running, Result, Aborted, Fault };
    enum Setting { LowLimit, HighLimit, TestTime, Firmware, SettingCount };
    enum class Verdict { Pass, NFail, PFail };

    void startRun();
    void onRunTick();
    void finishRun();
    void resetAll();
    void editStep(int direction);
    void render();

    QByteArray settingName(int setting) const;
    QByteArray settingValue(int setting, double value) const;
    double settingCurrent(int setting) const;

    Screen m_screen = Screen::Home;
    int m_menuIndex = 0;
    double m_editValue = 0;
    double m_lowLimit = 90.0;
    double m_highLimit = 110.0;
    double m_testTimeS;
    double m_ambient = 23.5;
    std::optional<double> m_dut = 100.0;
    QString m_firmware;
    QByteArray m_faultText;
    Verdict m_verdict = Verdict::Pass;
    double m_measured = 0;
    int m_resultLamp = 0;
    int m_runs = 0;
    int m_fails = 0;

    QTimer m_runTimer;
    QElapsedTimer m_runClock;
    LcdState m_lcd;
    bool m_changed = true; // nothing has been read yet
};

} // namespace tqvsim

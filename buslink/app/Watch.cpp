/*
 * Polls the instrument and prints its display and lamps whenever they differ from what was last
 * shown. Each pass of watch opens the port if needed, asks whether anything changed, reads the
 * display if so, and fills a PanelView; renderText or renderJson then turns that into output.
 * Failures become a view too, with problem set, so the loop goes on and recovers by itself. It
 * ends when a stop signal has been seen.
 */
#include "Watch.h"

#include "ExitCodes.h"
#include "JsonReport.h"
#include "StopOnSignal.h"

#include <QJsonObject>
#include <QThread>
#include <unistd.h>

using namespace buslink;

namespace tool {

namespace {

constexpr int PollMs = 25;     // as the panel polls
constexpr int ReopenMs = 1000; // a closed port is tried again this often

// The LCD's own codes: ASCII, 0xDF its degree sign, 0xF4 Omega and 0xFF a full block.
QString lcdText(const QByteArray &bytes)
{
    QString text;
    for (const char ch : bytes) {
        // Unsigned, because the comparisons with 0xDF and above would fail on a negative char.
        const auto c = static_cast<unsigned char>(ch);
        if (c == 0xDF)
            text += QChar(0x00B0);
        else if (c == 0xF4)
            text += QChar(0x03A9);
        else if (c == 0xFF)
            text += QChar(0x2588);
        else if (c >= 32 && c < 127)
            text += QLatin1Char(ch);
        else
            text += u'?';
    }
    // Pads and also cuts to 16 characters, so the text fits the frame whatever length was sent.
    return text.leftJustified(16, u' ', true);
}

// Bit n counted from 0: for 8, bit 3 is set and the others are clear.
bool bit(int bits, int n)
{
    return (bits >> n) & 1;
}

// One enquiry and its reply; false when it failed (bus.LastError() says how).
bool enquire(clsZelbusControl &bus, const QByteArray &text)
{
    // Receive is called only after a Send without error, so LastError still tells why the sending
    // failed.
    bus.Send(text, zb_ENQUIRY);
    if (bus.LastError() != er_NONE) return false;
    bus.Receive();
    return bus.LastError() == er_NONE;
}

} // namespace

// Both forms have five lines. With lampBits 9, bits 3 and 0 are set: Pass is ON, and Fault is off
// but shown with its symbol.
QStringList renderText(const PanelView &v)
{
    const QString rule = QStringLiteral("+----------------+");
    if (!v.problem.isEmpty())
        return {rule, QStringLiteral("|                |"), QStringLiteral("|                |"),
                rule, QStringLiteral("(%1)").arg(v.problem)};
    const auto lamp = [&](const char *name, bool on) {
        return QStringLiteral("%1 %2").arg(QLatin1String(name),
                                           on ? QStringLiteral("ON ") : QStringLiteral("off"));
    };
    // The fault lamp is there only with bit 0 (with the fault symbol), and lit with bit 1 too.
    QString fault = QStringLiteral("Fault -  ");
    if (bit(v.lampBits, 0)) fault = lamp("Fault", bit(v.lampBits, 1)) + QStringLiteral("  fault symbol");
    return {rule,
            u'|' + lcdText(v.line1) + u'|',
            u'|' + lcdText(v.line2) + u'|',
            rule,
            lamp("N-fail", bit(v.lampBits, 2)) + QStringLiteral("  ") + lamp("Pass", bit(v.lampBits, 3)) +
                QStringLiteral("  ") + lamp("P-fail", bit(v.lampBits, 4)) + QStringLiteral("  ") + fault};
}

QByteArray renderJson(const PanelView &v)
{
    QJsonObject o;
    // With a problem set the object holds nothing else, so a reader can tell it from a blank
    // display.
    if (!v.problem.isEmpty()) {
        o[QLatin1String("problem")] = v.problem;
        return compact(o);
    }
    o[QLatin1String("line1")] = lineText(v.line1);
    o[QLatin1String("line2")] = lineText(v.line2);
    o[QLatin1String("lampBits")] = v.lampBits;
    // The fault lamp needs bits 0 and 1 together: 3 gives true, 2 gives false.
    o[QLatin1String("lamps")] = QJsonObject{
        {QLatin1String("nfail"), bit(v.lampBits, 2)},
        {QLatin1String("pass"), bit(v.lampBits, 3)},
        {QLatin1String("pfail"), bit(v.lampBits, 4)},
        {QLatin1String("fault"), bit(v.lampBits, 0) && bit(v.lampBits, 1)},
        {QLatin1String("faultSymbol"), bit(v.lampBits, 0)},
    };
    return compact(o);
}

int watch(clsZelbusControl &bus, bool json, QTextStream &out, QTextStream &err)
{
    stopOnSignals();
    // JSON output gets no cursor codes, even on a terminal.
    const bool terminal = !json && ::isatty(STDOUT_FILENO);
    // Empty until something has been printed, so the first view is printed even if it equals a
    // default one.
    std::optional<PanelView> shown;
    qsizetype shownLines = 0;
    PanelView view;
    bool fresh = false; // the display has been read since the port opened
    while (!stopRequested()) {
        if (!bus.PortOpen()) {
            bus.setPortOpen(true);
            if (!bus.PortOpen()) {
                view = PanelView{};
                view.problem = QStringLiteral("port closed: %1").arg(bus.LastErrorDescription());
                fresh = false;
            }
        }
        if (bus.PortOpen()) {
            // As the panel asks: whether anything changed, then the display when it did.
            if (!enquire(bus, QByteArrayLiteral("01M101"))) {
                view = PanelView{};
                view.problem = QStringLiteral("no answer: %1").arg(bus.LastErrorDescription());
                // Clearing fresh makes the next good poll read the display even when the
                // instrument reports no change, which replaces the problem text.
                fresh = false;
            } else if (!fresh || bus.GetZelbusItem(QByteArrayLiteral("a")) == "1") {
                if (!enquire(bus, QByteArrayLiteral("01M100"))) {
                    view = PanelView{};
                    view.problem = QStringLiteral("no answer: %1").arg(bus.LastErrorDescription());
                    fresh = false;
                } else {
                    view = PanelView{};
                    // With any other value the lines stay empty and the frame shows blanks; the
                    // lamps are still read.
                    if (bus.GetZelbusItem(QByteArrayLiteral("b")) == "2x16") {
                        view.line1 = bus.GetZelbusItem(QByteArrayLiteral("c"));
                        view.line2 = bus.GetZelbusItem(QByteArrayLiteral("d"));
                    }
                    // Narrowed to 16 bits with sign: 65535 becomes -1, with the lamp bits
                    // unchanged. Text that is no number gives 0, all lamps off.
                    view.lampBits = int(int16_t(bus.GetZelbusItem(QByteArrayLiteral("e")).toInt()));
                    fresh = true;
                }
            }
        }
        if (!shown || *shown != view) {
            if (json) {
                out << renderJson(view) << '\n';
            } else {
                const QStringList lines = renderText(view);
                // Moves up over the lines printed last time and clears to the end of the screen.
                // This relies on the newline after the last line and on nothing else being written
                // in between.
                if (terminal && shownLines > 0) out << "\x1b[" << shownLines << "A\r\x1b[J";
                else if (shown) out << '\n';
                out << lines.join(u'\n') << '\n';
                shownLines = lines.size();
            }
            out.flush();
            shown = view;
        }
        // The stop request is tested again after this pause, so with a closed port ending can take
        // about a second.
        QThread::msleep(bus.PortOpen() ? PollMs : ReopenMs);
    }
    bus.setPortOpen(false);
    (void)err;
    // A stop signal is the normal end, so problems shown on the way do not change the status.
    return ExitOk;
}

} // namespace tool

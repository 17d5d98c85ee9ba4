/*
 * Turns one typed line into a ControlCommand, or into a sentence saying why it is not one;
 * carrying the command out is left to the caller. parseControlLine splits off the verb, tries a
 * table of verbs without arguments, then a chain of verbs that check their own argument. Nothing
 * is kept between calls. The variant's type tells success from failure, so a returned QString is
 * an error text.
 */
#include "ControlCommand.h"

#include <QStringList>

namespace tqvsim {

namespace {

// A character as typed: itself, quoted ('x', the only way to give a space), 0xHH, or a control
// character's name.
std::optional<char> parseCharacter(const QString &text)
{
    // The position in the array is the character's code, from NUL = 0 to ACK = 6, so the order
    // must not change. NAK, 0x15, lies outside that run and is compared separately below.
    static const char *const names[] = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK"};
    // Tested before the 0x form, so a lone "0" means the digit character. The limit of 256 keeps
    // the result to one byte.
    if (text.size() == 1 && text.at(0).unicode() < 256) return char(text.at(0).unicode());
    // Both quotes must be the same kind. A space needs them because the argument has been trimmed
    // by the time it gets here.
    if (text.size() == 3 && (text.at(0) == u'\'' || text.at(0) == u'"') &&
        text.at(2) == text.at(0) && text.at(1).unicode() < 256)
        return char(text.at(1).unicode());
    // Once the prefix matches, the text is a number or an error: "0x15" gives NAK, while "0x100"
    // and a bare "0x" are refused.
    if (text.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive)) {
        bool ok = false;
        const uint v = text.mid(2).toUInt(&ok, 16);
        if (ok && v < 256) return char(v);
        return std::nullopt;
    }
    for (int i = 0; i < int(std::size(names)); ++i)
        if (text.compare(QLatin1String(names[i]), Qt::CaseInsensitive) == 0) return char(i);
    if (text.compare(QStringLiteral("NAK"), Qt::CaseInsensitive) == 0) return char(0x15);
    return std::nullopt;
}

} // namespace

std::variant<ControlCommand, QString> parseControlLine(const QString &line)
{
    const QString trimmed = line.trimmed();
    // Only a space ends the verb. "  Slow   250 " is trimmed, cut at index 4, and gives the verb
    // "slow" and the argument "250".
    const qsizetype space = trimmed.indexOf(u' ');
    const QString verb = (space < 0 ? trimmed : trimmed.left(space)).toLower();
    // Unlike the verb, the argument keeps its case, which matters for fault texts and stray
    // characters.
    const QString arg = space < 0 ? QString() : trimmed.mid(space + 1).trimmed();

    struct Simple
    {
        const char *name;
        ControlCommand::Verb verb;
    };
    // Two names may share a verb, as "?" and "help" do; the caller cannot tell which was typed.
    static constexpr Simple simple[] = {
        {"help", ControlCommand::Help},
        {"?", ControlCommand::Help},
        {"status", ControlCommand::Status},
        {"nak-next", ControlCommand::NakNext},
        {"bad-cc-next", ControlCommand::BadCcNext},
        {"mute", ControlCommand::Mute},
        {"unmute", ControlCommand::Unmute},
        {"unplug", ControlCommand::Unplug},
        {"plug", ControlCommand::Plug},
        {"loader", ControlCommand::Loader},
        {"instrument", ControlCommand::Instrument},
        {"quit", ControlCommand::Quit},
        {"exit", ControlCommand::Quit},
    };
    for (const auto &s : simple) {
        if (verb == QLatin1String(s.name)) {
            // An extra argument is refused rather than ignored, so "mute 5" does not mute.
            if (!arg.isEmpty()) return QStringLiteral("%1 takes no argument").arg(verb);
            ControlCommand c;
            c.verb = s.verb;
            return c;
        }
    }

    ControlCommand c;
    bool ok = false;
    if (verb == u"garbage") {
        c.verb = ControlCommand::Garbage;
        // Without an argument toInt() is not called and ok stays false, which is why the check
        // below looks at ok only when there is an argument.
        c.number = arg.isEmpty() ? 8 : arg.toInt(&ok);
        if ((!arg.isEmpty() && !ok) || c.number < 1 || c.number > 65536)
            return QStringLiteral("garbage N: N from 1 to 65536");
        return c;
    }
    if (verb == u"stray") {
        const auto ch = parseCharacter(arg);
        // A bare "stray" ends here too, since an empty text matches none of the forms.
        if (!ch)
            return QStringLiteral(
                "stray CHAR: one character, a quoted one (' '), 0xHH, or ACK/NAK/ETX/EOT/ENQ");
        c.verb = ControlCommand::Stray;
        // Built from a count and a character, so a NUL is kept as a byte of data.
        c.bytes = QByteArray(1, *ch);
        return c;
    }
    if (verb == u"slow") {
        c.verb = ControlCommand::Slow;
        c.number = arg.toInt(&ok);
        // The number is required here: an empty argument fails to convert. 0 is valid and turns
        // the delay off, and the upper limit is ten minutes.
        if (!ok || c.number < 0 || c.number > 600000)
            return QStringLiteral("slow MS: milliseconds from 0 (off) to 600000");
        return c;
    }
    if (verb == u"flood") {
        c.verb = ControlCommand::Flood;
        // "on" and "off" are matched in lower case as typed, and no argument means on.
        if (arg.isEmpty() || arg == u"on")
            c.number = 1;
        else if (arg == u"off")
            c.number = 0;
        else
            return QStringLiteral("flood [on|off]");
        return c;
    }
    if (verb == u"fault") {
        c.verb = ControlCommand::Fault;
        // A longer text is cut to 16 bytes without an error, and a missing one leaves bytes empty.
        c.bytes = arg.toLatin1().left(16);
        return c;
    }
    if (verb == u"dut") {
        c.verb = ControlCommand::Dut;
        if (arg.compare(QStringLiteral("open"), Qt::CaseInsensitive) == 0) {
            // value stays 0 in this case, so a reader must look at open first or take an open
            // circuit for zero ohms.
            c.open = true;
            return c;
        }
        c.value = arg.toDouble(&ok);
        if (!ok || c.value < 0 || c.value > 9999)
            return QStringLiteral("dut OHMS|open: a value from 0 to 9999, or open");
        return c;
    }
    if (verb == u"ambient") {
        c.verb = ControlCommand::Ambient;
        c.value = arg.toDouble(&ok);
        if (!ok || c.value < -99 || c.value > 999)
            return QStringLiteral("ambient CELSIUS: a value from -99 to 999");
        return c;
    }
    // The verb is quoted in its lowered form. An empty line would also end here, with an empty
    // name.
    return QStringLiteral("unknown command \"%1\" (try help)").arg(verb);
}

QString controlHelp()
{
    // parseControlLine does not read this text, so a new verb or a changed default, such as
    // garbage's 8, has to be altered in both places.
    return QStringLiteral(
        "Control commands, one a line:\n"
        "  nak-next            refuse the next command block with NAK (it is not carried out)\n"
        "  bad-cc-next         spoil the check character of the next reply frame\n"
        "  mute | unmute       stop answering (as if switched off) / answer again\n"
        "  garbage [N]         send N bytes of line noise now (default 8; never ETX/ACK/NAK)\n"
        "  stray CHAR          put CHAR (a character, ' ' quoted, 0xHH, ACK, NAK, ETX...) before "
        "the next reply\n"
        "  slow MS             wait MS more before every reply (slow 0: back to normal)\n"
        "  unplug | plug       close the line and remove COMn / open it and register again\n"
        "  loader              run the flash loader (waits for its wake-up character)\n"
        "  instrument          run the instrument firmware again\n"
        "  flood [on|off]      the awake loader sends trace text as fast as the line takes it\n"
        "  fault [TEXT]        raise an instrument fault (fault lamp; Reset clears it)\n"
        "  dut OHMS|open       the device under test measured by the next test run\n"
        "  ambient CELSIUS     the temperature shown on the home screen\n"
        "  status              one line of state\n"
        "  help                this text\n"
        "  quit                stop the simulator\n"
        "Every command is answered by a line starting with \"ok\" or \"error:\".");
}

} // namespace tqvsim

/*
 * Turns the command line into a checked Options value, or into a text and exit code that the
 * caller has to print and return. The options are declared first, then the arguments are split,
 * help and version are answered, and finally the values are converted one after another. The first
 * mistake ends the run through the same helper, so a caller gets either a complete Options or one
 * message, not a half-filled result.
 */
#include "Options.h"

#include <QCommandLineParser>
#include <tqv318_version.h>

namespace tqvsim {

namespace {

// helpText() shows this above the option list. The adjacent literals join into one string, and it
// is converted with fromLatin1(), so a character stored as UTF-8 here would come out garbled.
const char *const Description =
    "Plays a TQV318 bench tester, and its flash loader, on the other end of a serial line.\n"
    "\n"
    "It opens a pseudo-terminal and registers it as COM<n> in the serial device map\n"
    "($BUSLINK_PORTS_DIR, else $XDG_CONFIG_HOME/buslink/ports), or listens on 127.0.0.1 with\n"
    "--tcp. When ready it prints one line on standard output, e.g.\n"
    "  tqv318-sim: COM1 -> /dev/pts/7\n"
    "and logs the traffic on standard error (QT_LOGGING_RULES=\"tqv318.sim.wire=false\" quiets "
    "it).\n"
    "\n"
    "Zelbus: only address 01 is answered. Key commands 01M100..01M109 get ACK, unknown commands\n"
    "and enquiries NAK. Enquiry 01M101 answers a1 when display or lamps changed since the last\n"
    "01M100, else a0; 01M100 answers b\"2x16\" c\"<line 1>\" d\"<line 2>\" e<lamp bits>.\n"
    "A block with a wrong check character: a command gets NAK, an enquiry gets no answer.\n"
    "When the client's baud rate differs from --settings, what it sends arrives as garbage\n"
    "(so it gets no answer) and what the simulator sends arrives as characters of code 224.\n"
    "\n"
    "Control input: standard input (end of input stops the simulator), or --control-socket;\n"
    "one command a line, \"help\" lists them.";

} // namespace

// Holds no state between calls and prints nothing itself. Checks run in a fixed order, so with
// several bad values only the first one in that order is reported.
std::variant<Options, OptionsExit> parseOptions(const QStringList &arguments)
{
    // A default value declared with an option is what value() returns when the option is absent,
    // so defaults pass through the same conversions and range checks as typed text. isSet() stays
    // false for them.
    QCommandLineParser p;
    p.setApplicationDescription(QString::fromLatin1(Description));
    p.addHelpOption();
    p.addVersionOption();
    const QCommandLineOption port({QStringLiteral("p"), QStringLiteral("port")},
                                  QStringLiteral("Register as COM<n> (1 to 255; default 1)."),
                                  QStringLiteral("n"), QStringLiteral("1"));
    // No default here: value() then gives an empty string, which portmap::folder() takes as no
    // override.
    const QCommandLineOption portsDir(QStringLiteral("ports-dir"),
                                      QStringLiteral("Serial device map folder (overrides "
                                                     "the environment)."),
                                      QStringLiteral("dir"));
    // Without a default, since 0 is a valid port and cannot stand for "not given"; isSet() decides
    // that below.
    const QCommandLineOption tcp(QStringLiteral("tcp"),
                                 QStringLiteral("Listen on 127.0.0.1:<port> instead of a "
                                                "pseudo-terminal (0: any free port)."),
                                 QStringLiteral("port"));
    const QCommandLineOption settings(QStringLiteral("settings"),
                                      QStringLiteral("The instrument's line, baud,parity,data,"
                                                     "stop (default 9600,N,8,1). Only the baud "
                                                     "rate can be checked on a pseudo-terminal."),
                                      QStringLiteral("line"), QStringLiteral("9600,N,8,1"));
    const QCommandLineOption wireTime(QStringLiteral("wire-time"),
                                      QStringLiteral("Send every character at the real time of "
                                                     "the line (start, data, parity and stop "
                                                     "bits at the baud rate)."));
    const QCommandLineOption latency(QStringLiteral("latency"),
                                     QStringLiteral("The instrument's think time before each "
                                                    "answer (default 0)."),
                                     QStringLiteral("ms"), QStringLiteral("0"));
    const QCommandLineOption testTime(QStringLiteral("test-time"),
                                      QStringLiteral("Length of a test run (default 3)."),
                                      QStringLiteral("seconds"), QStringLiteral("3"));
    const QCommandLineOption firmware(QStringLiteral("firmware"),
                                      QStringLiteral("Firmware version shown (default 1.04)."),
                                      QStringLiteral("version"), QStringLiteral("1.04"));
    const QCommandLineOption loader(QStringLiteral("loader"),
                                    QStringLiteral("Start in the flash loader."));
    // No default either, because 0 lines is a valid request and has to differ from leaving the
    // option out.
    const QCommandLineOption silentAfter(QStringLiteral("loader-silent-after"),
                                         QStringLiteral("The loader stops acknowledging after "
                                                        "<n> lines."),
                                         QStringLiteral("n"));
    const QCommandLineOption noQuickFlash(QStringLiteral("no-quick-flash"),
                                          QStringLiteral("An older loader: Flash Update only, "
                                                         "always at 19200 baud."));
    const QCommandLineOption loaderStay(QStringLiteral("loader-stay"),
                                        QStringLiteral("Stay in the loader after a complete "
                                                       "transfer instead of starting the new "
                                                       "firmware."));
    const QCommandLineOption controlSocket(QStringLiteral("control-socket"),
                                           QStringLiteral("Read control commands from a local "
                                                          "socket at <path> instead of "
                                                          "standard input; keep it in a "
                                                          "folder of your own, e.g. "
                                                          "\"$XDG_RUNTIME_DIR/tqv318.ctl\"."),
                                           QStringLiteral("path"));
    const QCommandLineOption noStdin(QStringLiteral("no-stdin"),
                                     QStringLiteral("Read no control input; run until a signal "
                                                    "stops it."));
    // Takes one command per use; values() later collects them in the order given.
    const QCommandLineOption exec(QStringLiteral("exec"),
                                  QStringLiteral("Run a control command at start (repeatable), "
                                                 "e.g. --exec mute."),
                                  QStringLiteral("command"));
    // An option left out of this list is unknown to the parser, and parse() fails when a user
    // gives it.
    p.addOptions({port, portsDir, tcp, settings, wireTime, latency, testTime, firmware, loader,
                  silentAfter, noQuickFlash, loaderStay, controlSocket, noStdin, exec});

    // Gives mistakes one shape: program name, reason, a pointer to --help, and exit code 2, where
    // help and version return 0.
    auto bad = [](const QString &what) {
        return OptionsExit{QStringLiteral("tqv318-sim: %1\nTry 'tqv318-sim --help' for more "
                                          "information.")
                               .arg(what),
                           2};
    };
    // parse() only records an error, while process() would print and exit by itself, leaving no
    // chance to append controlHelp() or to return an OptionsExit.
    if (!p.parse(arguments)) return bad(p.errorText());
    // --help-all would add Qt's own options; a console program takes none worth listing.
    if (p.isSet(QStringLiteral("help")) || p.isSet(QStringLiteral("help-all")))
        return OptionsExit{p.helpText() + QStringLiteral("\n") + controlHelp(), 0};
    if (p.isSet(QStringLiteral("version")))
        return OptionsExit{QStringLiteral("tqv318-sim %1").arg(QStringLiteral(TQV318_VERSION_STRING)),
                           0};
    // Catches a forgotten option name: "tqv318-sim 3" is refused rather than started on the
    // default COM1.
    if (!p.positionalArguments().isEmpty())
        return bad(QStringLiteral("unexpected argument '%1'").arg(p.positionalArguments().constFirst()));

    // The flag is shared by the conversions below; each one overwrites it, so it must be tested
    // before the next conversion.
    Options o;
    bool ok = false;
    o.port = p.value(port).toInt(&ok);
    // Text that is no number, or one too large for int, clears ok; the range test then handles
    // numbers such as 0 or 256.
    if (!ok || o.port < 1 || o.port > 255)
        return bad(QStringLiteral("--port: a number from 1 to 255"));
    o.portsDir = p.value(portsDir);
    // Without --tcp the port keeps its -1, which selects the pseudo-terminal. The range check
    // therefore has to stay inside this branch, or -1 would be refused.
    if (p.isSet(tcp)) {
        o.tcpPort = p.value(tcp).toInt(&ok);
        if (!ok || o.tcpPort < 0 || o.tcpPort > 65535)
            return bad(QStringLiteral("--tcp: a port from 0 to 65535"));
    }
    // Shorter forms pass as well: "19200,E" becomes 19200,E,8,1. Spaces around the fields and a
    // lower-case parity letter are accepted by parse().
    const auto line = LineSettings::parse(p.value(settings));
    if (!line) return bad(QStringLiteral("--settings: baud,parity,data,stop such as 9600,N,8,1"));
    o.sim.line = *line;
    o.sim.wireTime = p.isSet(wireTime);
    // Stored before it is checked, which does no harm because o is dropped when bad() returns.
    o.sim.latencyMs = p.value(latency).toInt(&ok);
    if (!ok || o.sim.latencyMs < 0 || o.sim.latencyMs > 600000)
        return bad(QStringLiteral("--latency: milliseconds from 0 to 600000"));
    o.sim.instrument.testTimeS = p.value(testTime).toDouble(&ok);
    if (!ok || o.sim.instrument.testTimeS < 0.1 || o.sim.instrument.testTimeS > 600)
        return bad(QStringLiteral("--test-time: seconds from 0.1 to 600"));
    o.sim.instrument.firmware = p.value(firmware);
    // Only the length is checked, so the version need not be numeric. An explicitly empty value is
    // refused, since the default applies only when the option is absent.
    if (o.sim.instrument.firmware.isEmpty() || o.sim.instrument.firmware.size() > 10)
        return bad(QStringLiteral("--firmware: a version of 1 to 10 characters"));
    o.sim.startInLoader = p.isSet(loader);
    // When absent, silentAfter keeps the value its own configuration type gives it.
    if (p.isSet(silentAfter)) {
        o.sim.loader.silentAfter = p.value(silentAfter).toInt(&ok);
        if (!ok || o.sim.loader.silentAfter < 0)
            return bad(QStringLiteral("--loader-silent-after: a number of lines, 0 or more"));
    }
    // This switch and the next are phrased as negatives on the command line but stored as
    // positives, so leaving them out means true.
    o.sim.loader.quickFlash = !p.isSet(noQuickFlash);
    o.sim.loader.returnToInstrument = !p.isSet(loaderStay);
    o.controlSocket = p.value(controlSocket);
    o.noStdin = p.isSet(noStdin);
    o.exec = p.values(exec);
    // A trial parse, so that a mistyped command ends with exit code 2 before anything starts. The
    // result is thrown away and o.exec keeps the text. as_const stops the loop from detaching the
    // list.
    for (const QString &command : std::as_const(o.exec)) {
        const auto parsed = parseControlLine(command);
        // A QString in the variant is the parser's error message; any other alternative is a valid
        // command.
        if (const auto *error = std::get_if<QString>(&parsed))
            return bad(QStringLiteral("--exec %1: %2").arg(command, *error));
    }
    return o;
}

} // namespace tqvsim

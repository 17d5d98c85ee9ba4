/*
 * Turns the argument list into a ToolOptions value, or ends the program with a message. Qt's
 * parser splits options from plain words; the words become the steps, and the options are then
 * converted and checked against each other. Helpers that find a mistake go through usageError,
 * which does not return, so the code after a check can rely on it having passed. Nothing is opened
 * here: line settings and a device path are just stored for the caller to resolve.
 */
#include "ToolOptions.h"

#include "ExitCodes.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <buslink/SerialDeviceMap.h>
#include <cstdio>
#include <cstdlib>

namespace tool {

namespace {

// Prints the reason and ends the process with status 2. Because it is noreturn, callers need no
// return or else after it; a change that let it return would make the parser carry on with bad
// values.
[[noreturn]] void usageError(const QString &why)
{
    std::fprintf(stderr, "buslink-tool: %s\nTry 'buslink-tool --help' for more information.\n",
                 qPrintable(why));
    std::exit(ExitUsage);
}

// An argument's bytes as the locale reads them: for names of files and hosts, and for messages.
QString local(const QString &argument)
{
    return QString::fromLocal8Bit(argument.toLatin1());
}

// Converts text to a whole number within low and high, both included, or ends with a usage error.
// For a network port, 65535 passes, while 65536 and 0 are refused.
int number(const QString &text, const QString &what, int low, int high)
{
    bool ok = false;
    // A failed conversion also gives 0, which is a valid time-out, so ok has to be tested as well
    // as the range.
    const int value = text.toInt(&ok);
    if (!ok || value < low || value > high)
        usageError(QStringLiteral("invalid %1 '%2' (a whole number from %3 to %4)")
                       .arg(what, local(text))
                       .arg(low)
                       .arg(high));
    return value;
}

// The help text shown by --help. Its exit status list repeats the ExitCode values by hand, so a
// change there has to be made here too.
QString description()
{
    return QStringLiteral(
        "Lists the serial device map, or opens a port once and runs Zelbus exchanges with a "
        "TQV318 in the order given.\n"
        "\n"
        "Commands:\n"
        "  ports          list the serial device map (the default)\n"
        "  enquire TEXT   send an enquiry block, print the reply and its items\n"
        "  command TEXT   send a command block and wait for its acknowledgement\n"
        "  watch          show the instrument's display and lamps as they change, until Ctrl+C\n"
        "Several enquire and command steps may follow each other (watch comes last); the first\n"
        "that fails ends the run with its exit status.\n"
        "\n"
        "Exit status:\n"
        "  0  done\n"
        "  1  the exchange failed otherwise (bad check character, line fault)\n"
        "  2  usage error\n"
        "  3  time-out: no reply in time\n"
        "  4  NAK: the instrument refused the block\n"
        "  5  port failure: the port or the connection cannot be opened, or failed");
}

} // namespace

// Works in a fixed order: option syntax, help and version, the plain words, then the options. The
// network options come before the host because the host check reads the port number they store.
ToolOptions parseToolOptions(const QStringList &arguments)
{
    QCommandLineParser cli;
    cli.setApplicationDescription(description());
    const QCommandLineOption help = cli.addHelpOption();
    const QCommandLineOption version = cli.addVersionOption();
    // This entry just feeds the help text. The parser does not check the words against it; the
    // loop over args below does.
    cli.addPositionalArgument(QStringLiteral("command"),
                              QStringLiteral("ports, enquire, command or watch"),
                              QStringLiteral("[command [text]]..."));
    const QCommandLineOption port({QStringLiteral("p"), QStringLiteral("port")},
                                  QStringLiteral("the port: COMn of the serial device map "
                                                 "as n or COMn (1 to 255; default 1), or a "
                                                 "device such as /dev/ttyUSB0"),
                                  QStringLiteral("port"));
    const QCommandLineOption settings(
        {QStringLiteral("s"), QStringLiteral("settings")},
        QStringLiteral("line settings: baud,parity,data bits,stop bits (default 9600,N,8,1)"),
        QStringLiteral("text"));
    const QCommandLineOption timeout({QStringLiteral("t"), QStringLiteral("timeout")},
                                     QStringLiteral("reply time-out in ms (0: none; default "
                                                    "1000)"),
                                     QStringLiteral("ms"));
    const QCommandLineOption host(QStringLiteral("host"),
                                  QStringLiteral("reach the instrument through a "
                                                 "serial-to-network converter at this address "
                                                 "(with --tcp or --udp)"),
                                  QStringLiteral("address"));
    const QCommandLineOption tcp(QStringLiteral("tcp"), QStringLiteral("the converter's TCP port"),
                                 QStringLiteral("port"));
    const QCommandLineOption udp(QStringLiteral("udp"), QStringLiteral("the converter's UDP port"),
                                 QStringLiteral("port"));
    const QCommandLineOption portsDir(QStringLiteral("ports-dir"),
                                      QStringLiteral("use this folder as the serial device map "
                                                     "(as BUSLINK_PORTS_DIR does)"),
                                      QStringLiteral("dir"));
    const QCommandLineOption trace(QStringLiteral("trace"),
                                   QStringLiteral("print every character written to and read "
                                                  "from the line, in hexadecimal and decoded, "
                                                  "on standard error"));
    const QCommandLineOption timestamps(QStringLiteral("timestamps"),
                                        QStringLiteral("trace, each line with the time of day "
                                                       "to the microsecond"));
    const QCommandLineOption json(QStringLiteral("json"),
                                  QStringLiteral("print each step's outcome as one JSON object a "
                                                 "line: reply, items, error code and text"));
    cli.addOptions({port, settings, timeout, host, tcp, udp, portsDir, trace, timestamps, json});

    // parse() reports a mistake instead of ending the program itself, so a bad option gives status
    // 2 like other usage errors. It does not act on help or version either, which is why both are
    // handled by hand next.
    if (!cli.parse(arguments)) usageError(cli.errorText());
    // --help-all would add Qt's own options; a console program takes none worth listing.
    if (cli.isSet(help) || cli.isSet(QStringLiteral("help-all"))) cli.showHelp(ExitOk);
    // showVersion prints and exits with status 0, so nothing below runs.
    if (cli.isSet(version)) cli.showVersion();

    ToolOptions o;
    const QStringList args = cli.positionalArguments();
    // No words at all means ports. The empty test comes first because constFirst needs an element.
    if (args.isEmpty() || args.constFirst() == QLatin1String("ports")) {
        o.command = ToolOptions::Ports;
        if (args.size() > 1) usageError(QStringLiteral("ports takes no text"));
    } else {
        o.command = ToolOptions::Exchange;
        // Each pass reads one verb, and enquire and command also take the word after it. The words
        // enquire 01M100 watch give two steps: an enquiry with text 01M100, then a watch.
        for (qsizetype i = 0; i < args.size(); ++i) {
            const QString &verb = args.at(i);
            Step step;
            if (verb == QLatin1String("watch")) {
                // Words after watch could not be reached, since it runs until it is stopped, so
                // they are refused rather than ignored.
                if (i + 1 < args.size())
                    usageError(QStringLiteral("watch runs until Ctrl+C; nothing can follow it: %1")
                                   .arg(local(args.mid(i + 1).join(u' '))));
                step.kind = Step::Watch;
            } else if (verb == QLatin1String("enquire") || verb == QLatin1String("command")) {
                step.kind = verb == QLatin1String("enquire") ? Step::Enquire : Step::Command;
                if (i + 1 >= args.size())
                    usageError(QStringLiteral("%1 needs the block's text, e.g. 01M100").arg(verb));
                // Moving i on consumes the text, so a block text that happens to read watch or
                // ports is not taken for a verb. toLatin1 gives back the original bytes, because
                // each character stands for one byte.
                step.text = args.at(++i).toLatin1();
                // A quoted empty argument still counts as a word, so it passes the test above and
                // has to be caught here.
                if (step.text.isEmpty()) usageError(QStringLiteral("the block's text is empty"));
            } else if (verb == QLatin1String("ports")) {
                usageError(QStringLiteral("ports lists the serial device map; it cannot follow "
                                          "an exchange"));
            } else {
                usageError(QStringLiteral("unknown command '%1' (ports, enquire, command or "
                                          "watch)")
                               .arg(local(verb)));
            }
            o.steps.append(step);
        }
    }
    o.json = cli.isSet(json);

    if (cli.isSet(port)) {
        // A device path is matched to the map once --ports-dir has chosen the map.
        const QString text = cli.value(port);
        // A slash marks a device path. It goes to portDevice and o.port keeps its default of 1
        // until the caller has looked up the number; COM3 or 3 goes to the map's own parser
        // instead.
        if (text.contains(u'/')) {
            o.portDevice = QFile::decodeName(text.toLatin1());
        } else {
            QString why;
            o.port = buslink::SerialDeviceMap::portFromText(text, &why);
            // Port 0 stands for a text that was not understood, with the reason in why.
            if (o.port == 0) usageError(why);
        }
    }
    // 0 is allowed here and means no time-out.
    if (cli.isSet(timeout))
        o.timeoutMs = number(cli.value(timeout), QStringLiteral("time-out"), 0, INT32_MAX);
    // The text is stored unchecked. settingsGiven tells a typed text from the default, so that the
    // ports command checks it just when the user gave one.
    if (cli.isSet(settings)) {
        o.settings = local(cli.value(settings));
        o.settingsGiven = true;
    }
    if (cli.isSet(tcp) && cli.isSet(udp))
        usageError(QStringLiteral("give --tcp or --udp, not both"));
    if (cli.isSet(tcp) || cli.isSet(udp)) {
        o.udp = cli.isSet(udp);
        // The range starts at 1, which leaves 0 free to mean that neither --tcp nor --udp was
        // given; the --host check below relies on that.
        o.networkPort =
            number(cli.value(o.udp ? udp : tcp), QStringLiteral("network port"), 1, 65535);
        if (!cli.isSet(host)) usageError(QStringLiteral("--tcp and --udp need --host"));
    }
    if (cli.isSet(host)) {
        // Trimmed first, so that a host of nothing but blanks counts as empty.
        o.host = local(cli.value(host)).trimmed();
        if (o.host.isEmpty()) usageError(QStringLiteral("--host needs an address"));
        if (o.networkPort == 0) usageError(QStringLiteral("--host needs --tcp or --udp"));
        // Asks the parser rather than o.port, whose default of 1 looks the same as a typed 1.
        if (cli.isSet(port)) usageError(QStringLiteral("give --port or --host, not both"));
        if (o.command == ToolOptions::Ports)
            usageError(QStringLiteral("ports lists the serial device map; --host has no use "
                                      "there"));
    }
    if (cli.isSet(portsDir)) {
        const QString path = QFile::decodeName(cli.value(portsDir).toLatin1());
        const QFileInfo dir(path);
        if (!dir.isDir()) usageError(QStringLiteral("--ports-dir: no such folder: %1").arg(path));
        // Made absolute, so that the folder no longer depends on the current directory when the
        // map is read later.
        o.portsDir = dir.absoluteFilePath();
    }
    o.timestamps = cli.isSet(timestamps);
    // Asking for time stamps turns the trace on by itself, so --timestamps works without --trace.
    o.trace = cli.isSet(trace) || o.timestamps;
    return o;
}

} // namespace tool

/*
 * Turns the argument list into a PanelOptions, or ends the program: with status 0 after the help
 * or version text, with 2 after a mistake. The options that Qt's window system takes are dropped
 * first, since QCommandLineParser would refuse them as unknown. What is left is parsed, help and
 * version are answered, the values are stored one by one, and the rules on which options go
 * together come last. An option that needs another is tested only after that other was stored, so
 * the order of the checks matters.
 */
#include "CommandLine.h"

#include <QCommandLineParser>
#include <buslink/SerialDeviceMap.h>
#include <cstdio>
#include <cstdlib>

namespace remotepanel {

namespace {

// One row serves two readers: windowSystemOption matches arguments against it and windowSystemHelp
// prints it. Whether value is null also decides if withoutWindowSystemOptions skips the following
// argument, so a wrong entry would swallow a neighbour or leave a stray value behind.
struct QtOption
{
    // Without the dash: it is compared after the dashes are stripped, and the help text puts one
    // back.
    const char *name;
    const char *value; // nullptr: takes none
    const char *help;
};

// What QGuiApplication and QApplication take from the command line.
constexpr QtOption WindowSystemOptions[] = {
    {"platform", "name[:options]", "the platform plugin (xcb, wayland, offscreen)"},
    {"platformpluginpath", "path", "where to look for platform plugins"},
    {"platformtheme", "name", "the platform theme"},
    {"plugin", "plugin", "load an additional input plugin"},
    {"display", "display", "the X display to use (xcb)"},
    {"qwindowgeometry", "geometry", "the geometry of the first window"},
    {"geometry", "geometry", "the same as -qwindowgeometry (xcb)"},
    {"qwindowicon", "icon", "the default window icon"},
    {"qwindowtitle", "title", "the title of the first window"},
    {"session", "session", "restore the application from an earlier session"},
    {"style", "style", "the widget style (Fusion, Windows)"},
    {"stylesheet", "file", "a style sheet for the widgets"},
    {"reverse", nullptr, "lay the windows out right to left"},
    {"widgetcount", nullptr, "print how many widgets were left at the end"},
    {"nograb", nullptr, "never grab the mouse or the keyboard (xcb)"},
    {"dograb", nullptr, "grab even when running under a debugger (xcb)"},
};

// Finds the row for one argument, nullptr if there is none. "-platform", "--platform" and
// "--platform=xcb" all give the row "platform", with *valueAttached true just for the last. The
// first return leaves *valueAttached unset, so the caller must initialize it.
const QtOption *windowSystemOption(const QString &argument, bool *valueAttached)
{
    if (!argument.startsWith(u'-') || argument.size() < 2) return nullptr;
    QString name = argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
    const qsizetype equals = name.indexOf(u'=');
    *valueAttached = equals >= 0;
    if (equals >= 0) name.truncate(equals);
    // A row without a value matches only when no '=' was given: "-reverse" is found, while
    // "-reverse=1" is not and stays in the list for the parser to report.
    for (const QtOption &o : WindowSystemOptions)
        if (name == QLatin1String(o.name) && (o.value || equals < 0)) return &o;
    return nullptr;
}

// Callers rely on this not returning: they go on below the call as if the value were good.
// std::exit does not destroy the callers' local objects.
[[noreturn]] void usageError(const QString &why)
{
    std::fprintf(stderr, "remotepanel: %s\nTry 'remotepanel --help' for more information.\n",
                 qPrintable(why));
    std::exit(2);
}

QString windowSystemHelp()
{
    QString text = QStringLiteral("\nWindow system options (taken by Qt):\n");
    for (const QtOption &o : WindowSystemOptions) {
        QString left = QStringLiteral("  -%1").arg(QLatin1String(o.name));
        if (o.value) left += QStringLiteral(" <%1>").arg(QLatin1String(o.value));
        // Pads the left column to 36 characters: "  -platform <name[:options]>" has 28 and gets 8
        // spaces. A longer entry would not be cut, but would push its help text out of line.
        text += left.leftJustified(36) + QLatin1String(o.help) + u'\n';
    }
    return text;
}

} // namespace

// Copies what is not Qt's, in order: {remotepanel, -platform, offscreen, --web, 8080} gives
// {remotepanel, --web, 8080}. Index 0, the program's name, is kept without being looked up.
QStringList withoutWindowSystemOptions(const QStringList &arguments)
{
    QStringList rest;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        bool attached = false;
        const QtOption *o = i > 0 ? windowSystemOption(arguments.at(i), &attached) : nullptr;
        if (!o) {
            rest << arguments.at(i);
            // After "--" nothing is an option any more, so the rest is copied unexamined. The "--"
            // itself is kept, because the parser has to see it too.
            if (arguments.at(i) == QLatin1String("--")) {
                rest << arguments.mid(i + 1);
                break;
            }
            continue;
        }
        // The value is the next argument and goes with its option, whatever it looks like. With
        // "-platform=xcb" nothing more is skipped.
        if (o->value && !attached) {
            if (i + 1 >= arguments.size())
                usageError(QStringLiteral("option '%1' needs a value").arg(arguments.at(i)));
            ++i;
        }
    }
    return rest;
}

// Writes *address and *port only on success and *why only on failure, so a refused text leaves the
// caller's address and port as they were.
bool parseWebAddress(const QString &text, QHostAddress *address, quint16 *port, QString *why)
{
    QString host, number = text;
    // The last colon separates the port, as an IPv6 address has colons of its own: "[::1]:8080"
    // gives host "[::1]" and number "8080", and the brackets then come off. Without a colon the
    // whole text is the port.
    const qsizetype colon = text.lastIndexOf(u':');
    if (colon >= 0) {
        host = text.left(colon);
        number = text.mid(colon + 1);
        // An unbracketed "::1:8080" could be an address alone or an address with a port. Clearing
        // number makes the conversion below fail, which gives the message that shows the accepted
        // forms.
        if (host.startsWith(u'[') && host.endsWith(u']')) host = host.mid(1, host.size() - 2);
        else if (host.contains(u':')) host.clear(), number.clear(); // IPv6 needs brackets
    }
    bool ok = false;
    const uint p = number.toUInt(&ok);
    // toUInt accepts a leading '+', hence the extra test. 65536 is refused here, before the cast
    // to quint16 could wrap it to 0; 0 itself passes.
    if (!ok || p > 65535 || number.startsWith(u'+')) {
        *why = QStringLiteral("--web: '%1' is not [address:]port (8080, 0.0.0.0:8080, "
                              "[::1]:8080)").arg(text);
        return false;
    }
    // Loopback stays in place for a bare port and for "localhost", which is compared as text and
    // never looked up. An empty host, as in ":8080", does not count as none given: it goes to
    // setAddress like any other.
    QHostAddress a(QHostAddress::LocalHost);
    if (colon >= 0 && host != QLatin1String("localhost") && !a.setAddress(host)) {
        *why = QStringLiteral("--web: '%1' is not an IP address").arg(host);
        return false;
    }
    *address = a;
    *port = quint16(p);
    return true;
}

PanelOptions parseCommandLine(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Front panel of a TQV318 on a serial port. The port is COM<n> of the serial device "
        "map; the link settings are kept per user."));
    // The option objects are kept because they serve as the keys for isSet() and value() further
    // down.
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption port(QStringLiteral("port"),
                                  QStringLiteral("Use this port for this run only (n or COMn of "
                                                 "the serial device map, or a device such as "
                                                 "/dev/ttyUSB0); the stored port stays as it "
                                                 "is. Repeated with --headless: a service with "
                                                 "a session per port."),
                                  QStringLiteral("port"));
    parser.addOption(port);
    const QCommandLineOption web(QStringLiteral("web"),
                                 QStringLiteral("Serve the panel to web browsers on this port "
                                                "(of 127.0.0.1 unless an address is given: "
                                                "0.0.0.0:8080, [::]:8080). Operating needs the "
                                                "token that is printed at start."),
                                 QStringLiteral("[address:]port"));
    parser.addOption(web);
    const QCommandLineOption viewOpen(QStringLiteral("web-view-open"),
                                      QStringLiteral("Let browsers watch the panel without the "
                                                     "token; operating still needs it."));
    parser.addOption(viewOpen);
    const QCommandLineOption headless(QStringLiteral("headless"),
                                      QStringLiteral("Run without a window, serving only the "
                                                     "web browsers or the MQTT broker (needs "
                                                     "--web or --mqtt); works without a "
                                                     "display."));
    parser.addOption(headless);
    const QCommandLineOption mqtt(QStringLiteral("mqtt"),
                                  QStringLiteral("Publish the panel on this MQTT 5 broker and take "
                                                 "requests from it (mqtt://host[:port], "
                                                 "mqtts://host[:port]); see docs/mqtt.md."),
                                  QStringLiteral("url"));
    parser.addOption(mqtt);
    const QCommandLineOption mqttCa(QStringLiteral("mqtt-ca"),
                                    QStringLiteral("Verify an mqtts:// broker against this CA "
                                                   "file instead of the system's CA store."),
                                    QStringLiteral("file"));
    parser.addOption(mqttCa);
    const QCommandLineOption mqttPassword(
        QStringLiteral("mqtt-password-file"),
        QStringLiteral("The broker password: the first line of this file, which must be yours "
                       "and readable by nobody else (the user name is User in the section "
                       "[MQTT] of the settings file)."),
        QStringLiteral("file"));
    parser.addOption(mqttPassword);
    const QCommandLineOption mqttLease(QStringLiteral("mqtt-lease"),
                                       QStringLiteral("Control taken through the broker ends "
                                                      "after this many seconds without a key "
                                                      "(default 120)."),
                                       QStringLiteral("seconds"));
    parser.addOption(mqttLease);

    // parse() only reports, whereas process() would need an application object. A parse error
    // comes before help: "--help" beside an unknown option ends with status 2.
    if (!parser.parse(withoutWindowSystemOptions(arguments))) usageError(parser.errorText());
    // addHelpOption registers "--help-all" as well but returns just the option for "--help", so
    // this one is asked for by name.
    const bool helpAll = parser.isSet(QStringLiteral("help-all"));
    if (helpAll || parser.isSet(help)) {
        // Without an application object Qt cannot know the program's name.
        QString text = parser.helpText().replace(QLatin1String("<executable_name>"),
                                                 arguments.value(0, QStringLiteral("remotepanel")));
        if (helpAll) text += windowSystemHelp();
        std::fputs(text.toLocal8Bit().constData(), stdout);
        std::exit(0);
    }
    // showVersion ends the program.
    if (parser.isSet(version)) parser.showVersion();
    if (!parser.positionalArguments().isEmpty())
        usageError(QStringLiteral("unexpected argument '%1'")
                       .arg(parser.positionalArguments().constFirst()));

    PanelOptions o;
    // values() gives each "--port" in order; the options read with value() take the last one
    // given.
    for (const QString &text : parser.values(port)) {
        QString why;
        const int n = buslink::SerialDeviceMap::portFromText(text, &why);
        if (n == 0) usageError(why);
        // Compared by number and not by text, so "--port 3 --port COM3" is refused too.
        if (o.ports.contains(n))
            usageError(QStringLiteral("--port: COM%1 is given twice (as '%2')").arg(n).arg(text));
        o.ports << n;
    }
    // value(0) of an empty list is 0, which cannot be mistaken for a given port since 0 was
    // refused above.
    o.port = o.ports.value(0);
    if (parser.isSet(web)) {
        QString why;
        if (!parseWebAddress(parser.value(web), &o.webAddress, &o.webPort, &why)) usageError(why);
        o.web = true;
    }
    o.webViewOpen = parser.isSet(viewOpen);
    o.headless = parser.isSet(headless);
    if (o.webViewOpen && !o.web) usageError(QStringLiteral("--web-view-open needs --web"));
    if (parser.isSet(mqtt)) {
        QString why;
        if (!mqtt::parseMqttUrl(parser.value(mqtt), &o.mqttOptions, &why)) usageError(why);
        o.mqtt = true;
    }
    // Past this loop, any of the three being set implies that the broker's URL was parsed, which
    // the tls test below depends on.
    for (const QCommandLineOption *needsMqtt : {&mqttCa, &mqttPassword, &mqttLease})
        if (parser.isSet(*needsMqtt) && !o.mqtt)
            usageError(QStringLiteral("--%1 needs --mqtt").arg(needsMqtt->names().constFirst()));
    if (parser.isSet(mqttCa)) {
        if (!o.mqttOptions.tls) usageError(QStringLiteral("--mqtt-ca needs an mqtts:// broker"));
        o.mqttOptions.caFile = parser.value(mqttCa);
    }
    if (parser.isSet(mqttPassword)) {
        o.mqttOptions.passwordFile = parser.value(mqttPassword);
        // "--mqtt-password-file=" parses as set, but with an empty value.
        if (o.mqttOptions.passwordFile.isEmpty())
            usageError(QStringLiteral("--mqtt-password-file needs a file"));
    }
    if (parser.isSet(mqttLease)) {
        bool ok = false;
        const int seconds = parser.value(mqttLease).toInt(&ok);
        // From one second to one day. Without the option leaseSeconds keeps the default of
        // MqttOptions.
        if (!ok || seconds < 1 || seconds > 86400)
            usageError(QStringLiteral("--mqtt-lease: '%1' is not a number of seconds from 1 to "
                                      "86400")
                           .arg(parser.value(mqttLease)));
        o.mqttOptions.leaseSeconds = seconds;
    }
    // Together with the next two checks this means that several ports always come with --headless
    // and --mqtt and without --web: "--port 1 --port 2 --headless" passes here and fails at the
    // last one.
    if (o.ports.size() > 1 && !o.headless)
        usageError(QStringLiteral("several ports need --headless: a window shows one panel"));
    if (o.ports.size() > 1 && o.web)
        usageError(QStringLiteral("several ports cannot be combined with --web: the web panel "
                                  "serves one session (run one remotepanel --web per port)"));
    if (o.headless && !o.web && !o.mqtt) usageError(QStringLiteral("--headless needs --web or --mqtt"));
    return o;
}

} // namespace remotepanel

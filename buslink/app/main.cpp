// buslink-tool: the serial ports the system knows, and one Zelbus exchange from the command line.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>
#include <buslink/SerialDeviceMap.h>
#include <buslink/clsZelbusControl.h>

using namespace buslink;

namespace {

QString statusText(SerialDeviceMap::Status s)
{
    switch (s) {
    case SerialDeviceMap::Status::Ok:
        return QStringLiteral("ok");
    case SerialDeviceMap::Status::NotMapped:
        return QStringLiteral("not mapped");
    case SerialDeviceMap::Status::Missing:
        return QStringLiteral("not connected");
    case SerialDeviceMap::Status::NotADevice:
        return QStringLiteral("not a serial device");
    case SerialDeviceMap::Status::PermissionDenied:
        return QStringLiteral("permission denied");
    }
    return QString();
}

QString printable(const QByteArray &bytes)
{
    QString out;
    for (unsigned char c : bytes) {
        if (c >= 32 && c < 127)
            out += QLatin1Char(char(c));
        else
            out += QStringLiteral("<%1>").arg(c, 2, 16, QLatin1Char('0'));
    }
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("buslink-tool"));
    QCommandLineParser cli;
    cli.setApplicationDescription(QStringLiteral(
        "Lists the serial device map, or sends one Zelbus block and prints the answer."));
    cli.addHelpOption();
    cli.addPositionalArgument(QStringLiteral("command"),
                              QStringLiteral("ports | enquire | command"));
    cli.addPositionalArgument(QStringLiteral("text"), QStringLiteral("block text, e.g. 01M100"));
    QCommandLineOption portOpt({QStringLiteral("p"), QStringLiteral("port")},
                               QStringLiteral("COM port number"), QStringLiteral("n"),
                               QStringLiteral("1"));
    QCommandLineOption settingsOpt({QStringLiteral("s"), QStringLiteral("settings")},
                                   QStringLiteral("line settings"), QStringLiteral("text"),
                                   QStringLiteral("9600,N,8,1"));
    QCommandLineOption timeoutOpt({QStringLiteral("t"), QStringLiteral("timeout")},
                                  QStringLiteral("reply time-out in ms"), QStringLiteral("ms"),
                                  QStringLiteral("1000"));
    cli.addOptions({portOpt, settingsOpt, timeoutOpt});
    cli.process(app);

    QTextStream out(stdout);
    QTextStream err(stderr);
    const QStringList args = cli.positionalArguments();
    const QString command = args.value(0, QStringLiteral("ports"));

    if (command == QLatin1String("ports")) {
        out << "serial device map: " << SerialDeviceMap::folder() << '\n';
        for (const auto &e : SerialDeviceMap::list())
            out << e.name << "\t" << e.target << "\t" << statusText(e.status) << '\n';
        return 0;
    }
    if ((command != QLatin1String("enquire") && command != QLatin1String("command")) ||
        args.size() < 2) {
        cli.showHelp(2);
    }

    clsZelbusControl bus;
    bus.setStripQuotes(true);
    bus.setSettings(cli.value(settingsOpt));
    bus.setCommPort(comTypes(cli.value(portOpt).toInt()));
    bus.setTimeout(cli.value(timeoutOpt).toInt());
    bus.setPortOpen(true);
    if (bus.LastError() != er_NONE) {
        const auto entry = SerialDeviceMap::resolve(cli.value(portOpt).toInt());
        err << bus.LastErrorDescription() << ": " << SerialDeviceMap::describe(entry) << '\n';
        return 1;
    }
    const QByteArray text = args.at(1).toLatin1();
    if (command == QLatin1String("command")) {
        bus.Send(text, zb_COMMAND);
        out << bus.LastErrorDescription() << '\n';
        return bus.LastError() == er_NONE ? 0 : 1;
    }
    bus.Send(text, zb_ENQUIRY);
    const QByteArray reply = bus.Receive();
    if (bus.LastError() != er_NONE) {
        err << bus.LastErrorDescription() << '\n';
        return 1;
    }
    out << printable(reply) << '\n';
    const QVariantList labels = bus.ZelbusLabels().toList();
    const QVariantList values = bus.ZelbusValues().toList();
    for (int i = 1; i < labels.size() && i < values.size(); ++i)
        out << "  " << labels[i].toString() << " = " << printable(values[i].toByteArray()) << '\n';
    return 0;
}

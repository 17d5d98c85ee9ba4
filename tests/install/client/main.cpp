// A program outside the tree that uses the installed package.
#include <QCoreApplication>
#include <buslink/clsZelbusControl.h>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    buslink::clsZelbusControl bus;
    bus.setLastError(buslink::er_TIMEOUT);
    std::printf("%s\n", qPrintable(bus.Version()));
    return bus.LastErrorDescription() == QLatin1String("Receive Timeout") ? 0 : 1;
}

// The setup dialog's two routines that run ten times a second while it is open: ScanPorts (the
// port watch) and FillPortList (the list rebuilt after a change), over a serial device map of 16
// pseudo-terminals, beside what they are made of.

#include "PtyPeer.h"
#include "SharedValues.h"
#include "cRegistry.h"
#include "frmSetComms.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <buslink/SerialDeviceMap.h>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

// Returns the mean over `calls` timed runs, so `calls` must be above zero. For example, 2000 runs
// taking 50,000,000 ns in total give 50,000 us, or 25 us per call.
double microsPerCall(int calls, const std::function<void()> &call)
{
    // Runs once before the clock starts, so first-use costs such as lazy initialisation stay out
    // of the mean.
    call(); // warm
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < calls; ++i)
        call();
    return double(t.nsecsElapsed()) / 1000.0 / calls;
}

} // namespace

int main(int argc, char **argv)
{
    // Must come before QApplication is constructed, because that is when Qt picks its platform
    // plugin. A value already in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path()));
    testsupport::PortMap map;
    std::vector<std::unique_ptr<testsupport::PtyPeer>> ports;
    // The vector keeps all 16 peers alive until main returns. It is declared after `map`, so the
    // peers are destroyed before it.
    for (int n = 1; n <= 16; ++n)
        ports.push_back(std::make_unique<testsupport::PtyPeer>(map, n));
    shared().PortNumber = 3;

    remotepanel::frmSetComms dlg;
    dlg.Timer1().stop();
    const int calls = 2000;

    const double list = microsPerCall(calls, [] { buslink::SerialDeviceMap::list(); });
    // The registry object is built inside the lambda, so its construction counts in every call,
    // along with one read per name listed.
    const double registry = microsPerCall(calls, [] {
        remotepanel::cRegistry reg;
        reg.setSectionKey(QStringLiteral("HARDWARE\\DEVICEMAP\\SERIALCOMM"));
        QStringList names;
        int32_t count = 0;
        reg.EnumerateValues(names, count);
        for (const QString &name : std::as_const(names)) {
            reg.setValueKey(name);
            reg.Value();
        }
    });
    const double scan = microsPerCall(calls, [&] { dlg.ScanPorts(); });
    const double fill = microsPerCall(calls, [&] { dlg.FillPortList(); });

    std::printf("serial device map of %d pseudo-terminals, %d calls each\n", int(ports.size()),
                calls);
    std::printf("  SerialDeviceMap::list():           %7.1f us per call\n", list);
    std::printf("  cRegistry listing + 16 reads:      %7.1f us per call\n", registry);
    std::printf(
        "  frmSetComms::ScanPorts():          %7.1f us per call (target well under 1000 us)\n",
        scan);
    std::printf(
        "  frmSetComms::FillPortList():       %7.1f us per call (target well under 1000 us)\n",
        fill);
    // A 100 ms tick is 100,000 us, so dividing by 100,000 and multiplying by 100 reduces to
    // dividing by 1000: 150 us plus 350 us gives 0.50 %.
    std::printf("  share of a 100 ms tick, both:      %7.2f %%\n", (scan + fill) / 1000.0);
    return 0;
}

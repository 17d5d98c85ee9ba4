/*
 * Applies a LinkSettings value to a bus object. The baud and parity indexes pick from tables whose
 * order must match the texts given to the setup dialog. The port is closed first and opened last,
 * so the line's properties change while it is shut; the one-argument form takes the shared values.
 */
#include "ConfigureLink.h"

#include "SharedValues.h"

#include <buslink/clsZelbusControl.h>

using namespace buslink;

namespace {

// Position is the link to baudList(): index 3 is bd_9600 here and "9600" there, so an entry added
// to one list needs its counterpart at the same place in the other.
constexpr bdTypes baudRates[] = {bd_1200,  bd_2400,  bd_4800,  bd_9600,
                                 bd_19200, bd_38400, bd_57600, bd_115200};
struct DataParity
{
    dbTypes bits;
    paTypes parity;
};
// Same order as dataParityList(): index 1 gives db_7 with pa_Even, shown as "7,Even".
constexpr DataParity dataParity[] = {
    {db_8, pa_None}, {db_7, pa_Even}, {db_7, pa_Odd}, {db_8, pa_Even}, {db_8, pa_Odd}};

} // namespace

namespace LinkConfig {

QStringList baudList()
{
    return {QStringLiteral("1200"),  QStringLiteral("2400"),  QStringLiteral("4800"),
            QStringLiteral("9600"),  QStringLiteral("19200"), QStringLiteral("38400"),
            QStringLiteral("57600"), QStringLiteral("115200")};
}

QStringList dataParityList()
{
    return {QStringLiteral("8,None"), QStringLiteral("7,Even"), QStringLiteral("7,Odd"),
            QStringLiteral("8,Even"), QStringLiteral("8,Odd")};
}

} // namespace LinkConfig

void ConfigureLink(clsZelbusControl &zelbus)
{
    ConfigureLink(zelbus, shared().link());
}

void ConfigureLink(clsZelbusControl &zelbus, const LinkSettings &v)
{
    zelbus.setPortOpen(false);
    zelbus.setStripQuotes(true);
    zelbus.setProtocol(pc_Zelbus);
    zelbus.setTimeout(300);
    zelbus.setCommPort(comTypes(v.port));
    // An index outside the lists (only a hand-edited store holds one) leaves what the object had.
    if (v.baudIndex >= 0 && v.baudIndex < int(std::size(baudRates)))
        zelbus.setBaudRate(baudRates[v.baudIndex]);
    if (v.parityIndex >= 0 && v.parityIndex < int(std::size(dataParity))) {
        zelbus.setDataBits(dataParity[v.parityIndex].bits);
        zelbus.setParity(dataParity[v.parityIndex].parity);
    }
    zelbus.setPortOpen(true);
}

#pragma once

// Serial ports that objects of departed or released clients still hold while their threads
// close them. A script that runs again at once wants the port its last run held: its PortOpen
// waits for that port alone, so nobody else's calls are held up by someone's departure.

#include <QHash>
#include <QMutex>
#include <QWaitCondition>

namespace buslinkd {

class ClosingPorts
{
public:
    void hold(int port);
    void release(int port);
    // True when the port is free at once or within `ms`.
    bool waitFree(int port, int ms);

private:
    QMutex m_mutex;
    QWaitCondition m_freed;
    QHash<int, int> m_holders; // port number, objects closing it
};

} // namespace buslinkd

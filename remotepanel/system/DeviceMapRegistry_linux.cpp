// The system's registry store: HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\SERIALCOMM holds one value
// per port of the serial device map whose device is there now, named by the device the entry
// points at and holding "COMn" as REG_SZ. Every other key does not exist.

#include "RegistryStore.h"

#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QSet>
#include <buslink/SerialDeviceMap.h>
#include <sys/stat.h>

using buslink::SerialDeviceMap;

namespace remotepanel {

namespace {

const QString serialCommPath = QStringLiteral("HARDWARE\\DEVICEMAP\\SERIALCOMM");

struct Port
{
    QString name; // the value name
    int number = 0;
};

// Value names must be unique in a key; a second entry pointing at the same device is named by
// its own path in the map.
QString nameOf(const SerialDeviceMap::Entry &e, const QSet<QString> &taken)
{
    return taken.contains(e.target) ? e.entryPath : e.target;
}

// The map's entries are read in full only when its folder has changed (an entry added, removed
// or replaced) or a second has passed; in between, a listing only asks each known entry whether
// its device is there. The dialog lists the map and reads every value ten times a second, and a
// full reading of 16 entries costs about half a millisecond.
class DeviceMapStore final : public RegistryStore
{
public:
    std::unique_ptr<RegistryKey> open(uint32_t root, const QString &path) override;

    // The present ports, in the map's order.
    QList<Port> list()
    {
        update();
        QList<Port> ports;
        for (const Port &p : std::as_const(m_entries))
            if (SerialDeviceMap::probe(p.number)) ports.append(p);
        return ports;
    }

    std::optional<RegistryValue> read(const QString &name)
    {
        update();
        for (const Port &p : std::as_const(m_entries)) {
            if (p.name != name) continue;
            if (!SerialDeviceMap::probe(p.number)) break;
            return RegistryValue{REG_SZ, QByteArray("COM") + QByteArray::number(p.number) + '\0'};
        }
        return std::nullopt;
    }

private:
    void update()
    {
        // In a map that numbers new adapters itself, they get their entries as they come.
        if (!m_watching && SerialDeviceMap::automatic()) {
            SerialDeviceMap::watch();
            m_watching = true;
        }
        const QByteArray stamp = folderStamp();
        if (!stamp.isEmpty() && stamp == m_stamp && m_age.isValid() && m_age.elapsed() < 1000)
            return;
        m_stamp = stamp;
        m_age.start();
        m_entries.clear();
        QSet<QString> taken;
        for (const SerialDeviceMap::Entry &e : SerialDeviceMap::list()) {
            if (e.status == SerialDeviceMap::Status::NotMapped) continue;
            const QString name = nameOf(e, taken);
            taken.insert(name);
            m_entries.append({name, e.number});
        }
    }

    static QByteArray folderStamp()
    {
        struct stat st
        {
        };
        if (::stat(QFile::encodeName(SerialDeviceMap::folder()).constData(), &st) != 0)
            return QByteArray();
        QByteArray stamp;
        for (const auto v :
             {qint64(st.st_dev), qint64(st.st_ino), qint64(st.st_mtim.tv_sec),
              qint64(st.st_mtim.tv_nsec), qint64(st.st_ctim.tv_sec), qint64(st.st_ctim.tv_nsec)})
            stamp += QByteArray::number(v) + ':';
        // The variable names the folder too: a different map is a different folder.
        return stamp + QFile::encodeName(SerialDeviceMap::folder());
    }

    QList<Port> m_entries; // every entry of the map, present or not
    QByteArray m_stamp;
    QElapsedTimer m_age;
    bool m_watching = false;
};

class SerialCommKey final : public RegistryKey
{
public:
    explicit SerialCommKey(DeviceMapStore &store) : m_store(store) {}

    qsizetype longestValueName() override
    {
        m_ports = m_store.list();
        m_listed = true;
        qsizetype longest = 0;
        for (const Port &p : m_ports)
            longest = std::max(longest, p.name.size());
        return longest;
    }

    std::optional<QString> valueName(qsizetype index) override
    {
        if (!m_listed) longestValueName();
        if (index < 0 || index >= m_ports.size()) return std::nullopt;
        return m_ports[index].name;
    }

    std::optional<RegistryValue> value(const QString &name) override { return m_store.read(name); }

private:
    DeviceMapStore &m_store;
    QList<Port> m_ports;
    bool m_listed = false;
};

std::unique_ptr<RegistryKey> DeviceMapStore::open(uint32_t root, const QString &path)
{
    // Key paths are compared without regard to case, as the registry does.
    if (root != HKEY_LOCAL_MACHINE || path.compare(serialCommPath, Qt::CaseInsensitive) != 0)
        return nullptr;
    return std::make_unique<SerialCommKey>(*this);
}

} // namespace

RegistryStore &RegistryStore::system()
{
    static DeviceMapStore store;
    return store;
}

} // namespace remotepanel

// The system's registry store: HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\SERIALCOMM holds one value
// per port of the serial device map whose device is there now, named by the device the entry
// points at and holding "COMn" as REG_SZ. Every other key does not exist.

#include "RegistryStore.h"

#include <QList>
#include <QSet>
#include <buslink/SerialDeviceMap.h>

using buslink::SerialDeviceMap;

namespace remotepanel {

namespace {

const QString serialCommPath = QStringLiteral("HARDWARE\\DEVICEMAP\\SERIALCOMM");

struct Port
{
    QString name; // the value name
    int number = 0;
};

bool present(const SerialDeviceMap::Entry &e)
{
    // An adapter that cannot be opened for lack of permission is still plugged in.
    return e.status == SerialDeviceMap::Status::Ok ||
           e.status == SerialDeviceMap::Status::PermissionDenied;
}

// Value names must be unique in a key; a second entry pointing at the same device is named by
// its own path in the map.
QString nameOf(const SerialDeviceMap::Entry &e, const QSet<QString> &taken)
{
    return taken.contains(e.target) ? e.entryPath : e.target;
}

class DeviceMapStore final : public RegistryStore
{
public:
    std::unique_ptr<RegistryKey> open(uint32_t root, const QString &path) override;

    QList<Port> list()
    {
        QList<Port> ports;
        QSet<QString> taken;
        for (const SerialDeviceMap::Entry &e : SerialDeviceMap::list()) {
            if (!present(e)) continue;
            const QString name = nameOf(e, taken);
            taken.insert(name);
            ports.append({name, e.number});
        }
        m_last = ports;
        return ports;
    }

    // A read right after a listing looks up only its own entry, not the whole map again: the
    // dialog reads every value of a listing ten times a second.
    std::optional<RegistryValue> read(const QString &name)
    {
        for (int attempt = 0; attempt < 2; ++attempt) {
            const QList<Port> &ports = attempt == 0 ? m_last : list();
            for (const Port &p : ports) {
                if (p.name != name) continue;
                const SerialDeviceMap::Entry e = SerialDeviceMap::resolve(p.number);
                if (present(e) && (e.target == name || e.entryPath == name))
                    return RegistryValue{REG_SZ, e.name.toLatin1() + '\0'};
                break;
            }
        }
        return std::nullopt;
    }

private:
    QList<Port> m_last;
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

#pragma once

// What cRegistry reads: keys addressed by a root and a path, each holding named values of a
// registry data type. The system's store stands in for the one key the program reads, the serial
// device map; other stores (tests) may hold anything.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

namespace remotepanel {

// Predefined root keys.
enum RegistryRoot : uint32_t {
    HKEY_CLASSES_ROOT = 0x80000000u,
    HKEY_CURRENT_USER = 0x80000001u,
    HKEY_LOCAL_MACHINE = 0x80000002u,
    HKEY_USERS = 0x80000003u,
    HKEY_CURRENT_CONFIG = 0x80000005u,
};

// Data types of values.
enum RegistryType : int32_t {
    REG_NONE = 0,
    REG_SZ = 1,
    REG_EXPAND_SZ = 2,
    REG_BINARY = 3,
    REG_DWORD = 4,
    REG_DWORD_BIG_ENDIAN = 5,
    REG_LINK = 6,
    REG_MULTI_SZ = 7,
    REG_RESOURCE_LIST = 8,
    REG_QWORD = 11,
};

struct RegistryValue
{
    int32_t type = REG_NONE;
    QByteArray data; // as stored: strings with their terminating NUL, numbers little-endian
};

// One opened key. It lives only for one call of cRegistry.
class RegistryKey
{
public:
    virtual ~RegistryKey() = default;
    // Length of the longest value name, in characters.
    virtual qsizetype longestValueName() = 0;
    // The name of the value at `index` (from 0); nothing past the last one.
    virtual std::optional<QString> valueName(qsizetype index) = 0;
    virtual std::optional<RegistryValue> value(const QString &name) = 0;
};

class RegistryStore
{
public:
    virtual ~RegistryStore() = default;
    // The key, opened for querying values; null when it does not exist.
    virtual std::unique_ptr<RegistryKey> open(uint32_t root, const QString &path) = 0;

    // The store of this computer: HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\SERIALCOMM lists the
    // present ports of the serial device map; every other key does not exist.
    static RegistryStore &system();
};

} // namespace remotepanel

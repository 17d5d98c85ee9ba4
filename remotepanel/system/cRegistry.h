#pragma once

// Reads registry values: set the address (root, key path, value name), then list the key's value
// names or read one value, converted by its stored type. Nothing is held open between calls and
// nothing fails loudly: a key that cannot be opened lists no names, a read that fails gives
// Default.

#include "RegistryStore.h"

#include <QStringList>
#include <QVariant>

namespace remotepanel {

class cRegistry
{
public:
    explicit cRegistry(RegistryStore &store = RegistryStore::system());

    uint32_t ClassKey() const { return m_classKey; }
    void setClassKey(uint32_t key) { m_classKey = key; }
    QString SectionKey() const { return m_sectionKey; }
    void setSectionKey(const QString &path) { m_sectionKey = path; }
    QString ValueKey() const { return m_valueKey; }
    void setValueKey(const QString &name) { m_valueKey = name; }
    // Set before a read; a successful read replaces it by the type actually stored.
    int32_t ValueType() const { return m_valueType; }
    void setValueType(int32_t type) { m_valueType = type; }
    QVariant Default() const { return m_default; }
    void setDefault(const QVariant &value) { m_default = value; }

    // The names of all values of the key, in the store's order. Always true.
    bool EnumerateValues(QStringList &sKeyNames, int32_t &iKeyCount);

    // The value's data: QString for REG_SZ and REG_MULTI_SZ (inner NULs kept) and for
    // REG_EXPAND_SZ (with %NAME% expanded from the environment), a signed 32-bit int for
    // REG_DWORD and REG_DWORD_BIG_ENDIAN, the stored bytes (QByteArray) for any other type.
    QVariant Value();

    // The conversion alone, for a value as stored.
    static QVariant convert(const RegistryValue &stored);
    // %NAME% references replaced by the environment; unknown names are left as written.
    static QString expandEnvironment(const QString &text);

private:
    RegistryStore &m_store;
    uint32_t m_classKey = HKEY_LOCAL_MACHINE;
    QString m_sectionKey;
    QString m_valueKey;
    int32_t m_valueType = REG_SZ;
    QVariant m_default;
};

} // namespace remotepanel

#pragma once

// A registry held in memory, for what the serial device map cannot hold: values of every type,
// and a value that turns up while a key is being listed.

#include "RegistryStore.h"

#include <QHash>
#include <QList>
#include <functional>

class MemoryRegistry : public remotepanel::RegistryStore
{
public:
    struct Named
    {
        QString name;
        remotepanel::RegistryValue value;
    };

    void set(uint32_t root, const QString &path, const QString &name, int32_t type,
             const QByteArray &data)
    {
        QList<Named> &values = m_keys[keyOf(root, path)];
        for (Named &n : values)
            if (n.name == name) {
                n.value = {type, data};
                return;
            }
        values.append({name, {type, data}});
    }
    void addKey(uint32_t root, const QString &path) { m_keys[keyOf(root, path)]; }
    // Called after each name is handed out while a key is listed, with its index.
    std::function<void(qsizetype)> onListed;

    std::unique_ptr<remotepanel::RegistryKey> open(uint32_t root, const QString &path) override
    {
        const auto it = m_keys.find(keyOf(root, path));
        if (it == m_keys.end()) return nullptr;
        return std::make_unique<Key>(*this, *it);
    }

private:
    static QString keyOf(uint32_t root, const QString &path)
    {
        return QString::number(root) + u':' + path.toUpper();
    }

    class Key : public remotepanel::RegistryKey
    {
    public:
        Key(MemoryRegistry &store, QList<Named> &values) : m_store(store), m_values(values) {}
        qsizetype longestValueName() override
        {
            qsizetype n = 0;
            for (const Named &v : m_values)
                n = std::max(n, v.name.size());
            return n;
        }
        std::optional<QString> valueName(qsizetype index) override
        {
            if (index < 0 || index >= m_values.size()) return std::nullopt;
            const QString name = m_values[index].name;
            if (m_store.onListed) m_store.onListed(index);
            return name;
        }
        std::optional<remotepanel::RegistryValue> value(const QString &name) override
        {
            for (const Named &v : m_values)
                if (v.name == name) return v.value;
            return std::nullopt;
        }

    private:
        MemoryRegistry &m_store;
        QList<Named> &m_values;
    };

    QHash<QString, QList<Named>> m_keys;
};

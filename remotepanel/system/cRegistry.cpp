#include "cRegistry.h"

#include <QtEndian>

namespace remotepanel {

cRegistry::cRegistry(RegistryStore &store) : m_store(store) {}

bool cRegistry::EnumerateValues(QStringList &sKeyNames, int32_t &iKeyCount)
{
    iKeyCount = 0;
    sKeyNames.clear();
    const std::unique_ptr<RegistryKey> key = m_store.open(m_classKey, m_sectionKey);
    if (!key) return true;
    // Names are fetched into a buffer sized from the key's longest name, as the registry asks:
    // a value added meanwhile with a longer name ends the listing, the names before it stand.
    const qsizetype buffer = std::max<qsizetype>(1, key->longestValueName() + 1);
    for (qsizetype index = 0;; ++index) {
        const std::optional<QString> name = key->valueName(index);
        if (!name || name->size() + 1 > buffer) break;
        sKeyNames.append(*name);
        ++iKeyCount;
    }
    return true;
}

QVariant cRegistry::Value()
{
    const std::unique_ptr<RegistryKey> key = m_store.open(m_classKey, m_sectionKey);
    if (!key) return m_default;
    const std::optional<RegistryValue> stored = key->value(m_valueKey);
    if (!stored) return m_default;
    m_valueType = stored->type;
    return convert(*stored);
}

namespace {

QString storedText(QByteArray data)
{
    // Only the terminating NUL goes; data stored without one keeps its last character.
    if (data.endsWith('\0')) data.chop(1);
    return QString::fromLocal8Bit(data);
}

qint32 storedNumber(QByteArray data, bool bigEndian)
{
    // A short value reads as if padded with zero bytes at its high end.
    data = data.left(4);
    if (bigEndian)
        data = QByteArray(4 - data.size(), '\0') + data;
    else
        data.append(QByteArray(4 - data.size(), '\0'));
    return bigEndian ? qFromBigEndian<qint32>(data.constData())
                     : qFromLittleEndian<qint32>(data.constData());
}

} // namespace

QVariant cRegistry::convert(const RegistryValue &stored)
{
    switch (stored.type) {
    case REG_SZ:
    case REG_MULTI_SZ:
        return storedText(stored.data);
    case REG_EXPAND_SZ:
        return expandEnvironment(storedText(stored.data));
    case REG_DWORD:
        return storedNumber(stored.data, false);
    case REG_DWORD_BIG_ENDIAN:
        return storedNumber(stored.data, true);
    default:
        return stored.data;
    }
}

QString cRegistry::expandEnvironment(const QString &text)
{
    QString out;
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype open = text.indexOf(u'%', i);
        const qsizetype close = open < 0 ? -1 : text.indexOf(u'%', open + 1);
        if (close < 0) {
            out += text.mid(i);
            break;
        }
        out += text.mid(i, open - i);
        const QString name = text.mid(open + 1, close - open - 1);
        if (!name.isEmpty() && qEnvironmentVariableIsSet(name.toLocal8Bit().constData()))
            out += qEnvironmentVariable(name.toLocal8Bit().constData());
        else
            out += text.mid(open, close - open + 1);
        i = close + 1;
    }
    return out;
}

} // namespace remotepanel

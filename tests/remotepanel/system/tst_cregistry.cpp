// The registry reader: its conversions by stored type, listings, failures, and the stand-in that
// shows the serial device map as HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\SERIALCOMM.

#include "MemoryRegistry.h"
#include "PtyPeer.h"
#include "cRegistry.h"

#include <QFile>
#include <QTest>

using namespace remotepanel;

namespace {
const QString serialComm = QStringLiteral("HARDWARE\\DEVICEMAP\\SERIALCOMM");
const QString section = QStringLiteral("SOFTWARE\\Test");

QVariant read(RegistryStore &store, const QString &name, int32_t *type = nullptr)
{
    cRegistry reg(store);
    reg.setClassKey(HKEY_LOCAL_MACHINE);
    reg.setSectionKey(section);
    reg.setValueKey(name);
    reg.setValueType(REG_SZ);
    reg.setDefault(QStringLiteral("(default)"));
    const QVariant v = reg.Value();
    if (type) *type = reg.ValueType();
    return v;
}

QStringList names(RegistryStore &store, uint32_t root, const QString &path, int32_t *count)
{
    cRegistry reg(store);
    reg.setClassKey(root);
    reg.setSectionKey(path);
    QStringList list{QStringLiteral("left over")};
    *count = -1;
    if (!reg.EnumerateValues(list, *count)) return {QStringLiteral("returned false")};
    return list;
}
} // namespace

class tst_cRegistry : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void conversionByStoredType_data();
    void conversionByStoredType();
    void failedReadsGiveDefault();
    void listingNames();
    void valueAddedWhileListing_data();
    void valueAddedWhileListing();
    void serialDeviceMapAsRegistry();
    void entryGoneBetweenListingAndRead();
    void onlySerialCommExists();
};

void tst_cRegistry::conversionByStoredType_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QVariant>("expected");

    const QByteArray nul(1, '\0');
    QTest::newRow("REG_SZ with its NUL")
        << int(REG_SZ) << QByteArray("COM3") + nul << QVariant(QStringLiteral("COM3"));
    QTest::newRow("REG_SZ without a NUL keeps its last character")
        << int(REG_SZ) << QByteArray("COM3") << QVariant(QStringLiteral("COM3"));
    QTest::newRow("REG_SZ empty") << int(REG_SZ) << QByteArray() << QVariant(QString());
    QTest::newRow("REG_SZ UTF-8") << int(REG_SZ) << QByteArray("Gr\xc3\xbc\xc3\x9f") + nul
                                  << QVariant(QStringLiteral("Grüß"));
    QTest::newRow("REG_MULTI_SZ keeps inner NULs")
        << int(REG_MULTI_SZ) << QByteArray("a\0bc\0\0", 6)
        << QVariant(QString::fromLatin1("a\0bc\0", 5));
    QTest::newRow("REG_EXPAND_SZ")
        << int(REG_EXPAND_SZ) << QByteArray("%TQV_REG_TEST%\\x %TQV_UNSET% 50%") + nul
        << QVariant(QStringLiteral("/opt/tqv\\x %TQV_UNSET% 50%"));
    QTest::newRow("REG_DWORD") << int(REG_DWORD) << QByteArray("\x01\x00\x00\x80", 4)
                               << QVariant(qint32(-2147483647));
    QTest::newRow("REG_DWORD short") << int(REG_DWORD) << QByteArray("\x05", 1) << QVariant(5);
    QTest::newRow("REG_DWORD_BIG_ENDIAN")
        << int(REG_DWORD_BIG_ENDIAN) << QByteArray("\x80\x00\x00\x01", 4)
        << QVariant(qint32(-2147483647));
    QTest::newRow("REG_BINARY") << int(REG_BINARY) << QByteArray("\x00\xff\x10", 3)
                                << QVariant(QByteArray("\x00\xff\x10", 3));
    QTest::newRow("REG_QWORD as bytes")
        << int(REG_QWORD) << QByteArray(8, '\x01') << QVariant(QByteArray(8, '\x01'));
    QTest::newRow("REG_NONE as bytes")
        << int(REG_NONE) << QByteArray("x") << QVariant(QByteArray("x"));
}

void tst_cRegistry::conversionByStoredType()
{
    QFETCH(int, type);
    QFETCH(QByteArray, data);
    QFETCH(QVariant, expected);
    qputenv("TQV_REG_TEST", "/opt/tqv");
    qunsetenv("TQV_UNSET");
    MemoryRegistry store;
    store.set(HKEY_LOCAL_MACHINE, section, QStringLiteral("v"), type, data);
    int32_t readType = -1;
    const QVariant got = read(store, QStringLiteral("v"), &readType);
    QCOMPARE(got.metaType(), expected.metaType());
    QCOMPARE(got, expected);
    QCOMPARE(readType, type); // the type actually stored replaces the one asked for
}

void tst_cRegistry::failedReadsGiveDefault()
{
    MemoryRegistry store;
    store.set(HKEY_LOCAL_MACHINE, section, QStringLiteral("there"), REG_DWORD, "\x07\0\0\0");
    int32_t type = -1;
    QCOMPARE(read(store, QStringLiteral("missing"), &type), QVariant(QStringLiteral("(default)")));
    QCOMPARE(type, int32_t(REG_SZ)); // untouched by a failed read

    cRegistry reg(store);
    reg.setClassKey(HKEY_CURRENT_USER); // the value is under HKEY_LOCAL_MACHINE
    reg.setSectionKey(section);
    reg.setValueKey(QStringLiteral("there"));
    QVERIFY(!reg.Value().isValid()); // Default is empty unless set
    reg.setClassKey(HKEY_LOCAL_MACHINE);
    QCOMPARE(reg.Value(), QVariant(7));
}

void tst_cRegistry::listingNames()
{
    MemoryRegistry store;
    store.set(HKEY_LOCAL_MACHINE, section, QStringLiteral("zeta"), REG_SZ, "COM1");
    store.set(HKEY_LOCAL_MACHINE, section, QStringLiteral("alpha"), REG_SZ, "COM2");
    store.addKey(HKEY_LOCAL_MACHINE, QStringLiteral("Empty"));
    int32_t count = 0;
    // The store's order, not sorted.
    QCOMPARE(names(store, HKEY_LOCAL_MACHINE, section, &count),
             QStringList({QStringLiteral("zeta"), QStringLiteral("alpha")}));
    QCOMPARE(count, 2);
    QCOMPARE(names(store, HKEY_LOCAL_MACHINE, QStringLiteral("Empty"), &count), QStringList());
    QCOMPARE(count, 0);
    QCOMPARE(names(store, HKEY_LOCAL_MACHINE, QStringLiteral("Nowhere"), &count), QStringList());
    QCOMPARE(count, 0);
}

void tst_cRegistry::valueAddedWhileListing_data()
{
    QTest::addColumn<QString>("added");
    QTest::addColumn<QStringList>("listed");
    QTest::newRow("longer than the longest: the listing stops at it")
        << QStringLiteral("a-much-longer-name") << QStringList{"aa", "bb"};
    QTest::newRow("no longer: listed too") << QStringLiteral("cc") << QStringList{"aa", "bb", "cc"};
}

void tst_cRegistry::valueAddedWhileListing()
{
    QFETCH(QString, added);
    QFETCH(QStringList, listed);
    MemoryRegistry store;
    store.set(HKEY_LOCAL_MACHINE, section, QStringLiteral("aa"), REG_SZ, "x");
    store.set(HKEY_LOCAL_MACHINE, section, QStringLiteral("bb"), REG_SZ, "y");
    store.onListed = [&](qsizetype index) {
        if (index == 0) store.set(HKEY_LOCAL_MACHINE, section, added, REG_SZ, "z");
    };
    int32_t count = 0;
    QCOMPARE(names(store, HKEY_LOCAL_MACHINE, section, &count), listed);
    QCOMPARE(count, int32_t(listed.size()));
}

// Present ports only, named by what their entry points at, each holding its COM name.
void tst_cRegistry::serialDeviceMapAsRegistry()
{
    testsupport::PortMap map;
    testsupport::PtyPeer com10(map, 10);
    testsupport::PtyPeer com3(map, 3);
    QVERIFY(com3.isValid() && com10.isValid());
    QVERIFY(map.add(4, QStringLiteral("/dev/nonexistent-tty"))); // adapter unplugged
    QFile plain(map.dir() + QStringLiteral("/notes.txt"));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    QVERIFY(map.add(7, plain.fileName()));  // not a device
    QVERIFY(map.add(12, com3.slavePath())); // a second name for one device

    RegistryStore &system = RegistryStore::system();
    int32_t count = 0;
    const QStringList listed = names(system, HKEY_LOCAL_MACHINE, serialComm, &count);
    QCOMPARE(count, 3);
    QCOMPARE(listed.mid(0, 2), QStringList({com3.slavePath(), com10.slavePath()}));
    QCOMPARE(listed[2], map.dir() + QStringLiteral("/COM12"));

    cRegistry reg(system);
    reg.setClassKey(HKEY_LOCAL_MACHINE);
    reg.setSectionKey(QStringLiteral("hardware\\devicemap\\serialcomm")); // case does not matter
    QStringList data;
    for (const QString &name : listed) {
        reg.setValueKey(name);
        reg.setValueType(REG_BINARY);
        data << reg.Value().toString();
        QCOMPARE(reg.ValueType(), int32_t(REG_SZ));
    }
    QCOMPARE(data, QStringList({"COM3", "COM10", "COM12"}));
}

void tst_cRegistry::entryGoneBetweenListingAndRead()
{
    testsupport::PortMap map;
    auto com5 = std::make_unique<testsupport::PtyPeer>(map, 5);
    const QString name = com5->slavePath();
    int32_t count = 0;
    QCOMPARE(names(RegistryStore::system(), HKEY_LOCAL_MACHINE, serialComm, &count),
             QStringList{name});
    com5.reset(); // the entry goes with it
    cRegistry reg;
    reg.setSectionKey(serialComm);
    reg.setValueKey(name);
    QVERIFY(!reg.Value().isValid());

    // A new device under the same number is read afresh, not from the earlier listing.
    testsupport::PtyPeer again(map, 5);
    reg.setValueKey(again.slavePath());
    QCOMPARE(reg.Value(), QVariant(QStringLiteral("COM5")));
}

void tst_cRegistry::onlySerialCommExists()
{
    testsupport::PortMap map;
    testsupport::PtyPeer com1(map, 1);
    int32_t count = -1;
    QVERIFY(names(RegistryStore::system(), HKEY_CURRENT_USER, serialComm, &count).isEmpty());
    QCOMPARE(count, 0);
    QVERIFY(names(RegistryStore::system(), HKEY_LOCAL_MACHINE, QStringLiteral("HARDWARE"), &count)
                .isEmpty());
    QCOMPARE(count, 0);
}

QTEST_GUILESS_MAIN(tst_cRegistry)
#include "tst_cregistry.moc"

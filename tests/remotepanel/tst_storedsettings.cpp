// The stored settings against real files in a temporary settings home: a file the store cannot
// read is never lost, and what the program says about it is what happened.

#include "SharedValues.h"
#include "StoredSettings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

QStringList messages;

void collect(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type >= QtWarningMsg && QByteArrayView(context.category) == "remotepanel.settings")
        messages << text;
}

QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool put(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

class tst_StoredSettings : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void unreadableFileIsKeptBesideTheNewOne_data();
    void unreadableFileIsKeptBesideTheNewOne();
    void anEarlierBackupStays();
    void readableFileKeepsItsOtherKeys();

private:
    QStringList backups() const;

    std::unique_ptr<QTemporaryDir> m_home;
    QtMessageHandler m_previous = nullptr;
};

void tst_StoredSettings::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home->path()));
    shared() = SharedValues{};
    messages.clear();
    m_previous = qInstallMessageHandler(collect);
}

void tst_StoredSettings::cleanup()
{
    qInstallMessageHandler(m_previous);
    qunsetenv("XDG_CONFIG_HOME");
    m_home.reset();
}

QStringList tst_StoredSettings::backups() const
{
    QStringList names = QDir(m_home->path()).entryList(QDir::Files | QDir::Hidden);
    names.removeAll(QFileInfo(StoredSettings::filePath()).fileName());
    return names;
}

void tst_StoredSettings::unreadableFileIsKeptBesideTheNewOne_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("idRead"); // what start-up takes from it
    QTest::newRow("binary bytes") << QByteArray("\x00\x01\xff\xfe[Settings]\x00ID=7\n\x80\x81", 22)
                                  << 1;
    QTest::newRow("byte-order mark and CRLF lines")
        << QByteArray("\xEF\xBB\xBF[Settings]\r\nID=7\r\nPort=4\r\nBaudRate=7\r\n") << 7;
}

void tst_StoredSettings::unreadableFileIsKeptBesideTheNewOne()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, idRead);
    const QString file = StoredSettings::filePath();
    QVERIFY(put(file, bytes));

    StoredSettings::ReadLinkSettings();
    QCOMPARE(shared().DeviceId, int16_t(idRead));
    QCOMPARE(contents(file), bytes); // reading changes nothing
    QVERIFY2(!messages.isEmpty() && messages.constFirst().contains(file),
             qPrintable(messages.join(u'\n')));

    messages.clear();
    shared().DeviceId = 2;
    shared().PortNumber = 12;
    shared().BaudIndex = 6;
    shared().ParityIndex = 1;
    StoredSettings::WriteLinkSettings();
    StoredSettings::WriteLinkSettings(); // a second write finds a good file and keeps no copy

    // The file as it was, byte for byte, beside the new one.
    const QStringList kept = backups();
    QCOMPARE(kept.size(), 1);
    QCOMPARE(contents(m_home->filePath(kept.constFirst())), bytes);
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages.constFirst().contains(kept.constFirst()), qPrintable(messages.constFirst()));
    QVERIFY2(!messages.constFirst().contains(u"cannot write"_s), qPrintable(messages.constFirst()));

    // And the settings are stored.
    shared() = SharedValues{};
    messages.clear();
    StoredSettings::ReadLinkSettings();
    QCOMPARE(shared().DeviceId, int16_t(2));
    QCOMPARE(shared().PortNumber, int16_t(12));
    QCOMPARE(shared().BaudIndex, int16_t(6));
    QCOMPARE(shared().ParityIndex, int16_t(1));
    QVERIFY2(messages.isEmpty(), qPrintable(messages.join(u'\n')));
}

void tst_StoredSettings::anEarlierBackupStays()
{
    const QString file = StoredSettings::filePath();
    const QByteArray first("\x00first", 6), second("\x00second", 7);
    QVERIFY(put(file, first));
    StoredSettings::WriteLinkSettings();
    QVERIFY(put(file, second));
    StoredSettings::WriteLinkSettings();
    QStringList kept = backups();
    QCOMPARE(kept.size(), 2);
    QList<QByteArray> saved;
    for (const QString &name : kept)
        saved << contents(m_home->filePath(name));
    QVERIFY(saved.contains(first));
    QVERIFY(saved.contains(second));
}

void tst_StoredSettings::readableFileKeepsItsOtherKeys()
{
    const QString file = StoredSettings::filePath();
    QVERIFY(put(file, "[Settings]\nID=3\nTerminalPort=5\n[Other]\nkey=value\n"));
    StoredSettings::ReadLinkSettings();
    QCOMPARE(shared().DeviceId, int16_t(3));
    StoredSettings::WriteLinkSettings();
    QVERIFY(backups().isEmpty());
    QVERIFY2(messages.isEmpty(), qPrintable(messages.join(u'\n')));
    QCOMPARE(StoredSettings::GetSetting(StoredSettings::SettingsApp, u"Settings"_s,
                                        u"TerminalPort"_s, {}),
             u"5"_s);
    QCOMPARE(StoredSettings::GetSetting(StoredSettings::SettingsApp, u"Other"_s, u"key"_s, {}),
             u"value"_s);
}

QTEST_GUILESS_MAIN(tst_StoredSettings)
#include "tst_storedsettings.moc"

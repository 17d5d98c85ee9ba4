// The stored settings against real files in a temporary settings home: a file the store cannot
// read is never lost, and what the program says about it is what happened.

#include "SharedValues.h"
#include "StoredSettings.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// What the store has reported since the last clear. Tests clear it between reading and writing, so
// that each count covers one phase only.
QStringList messages;

// Stands in as Qt's message handler while a test runs. Debug messages and those of other
// categories are dropped, not passed on to the previous handler. The view makes the category
// comparison one of text, not of pointers.
void collect(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type >= QtWarningMsg && QByteArrayView(context.category) == "remotepanel.settings")
        messages << text;
}

// Empty both for an empty file and for one that cannot be opened, so callers compare the result
// with bytes known not to be empty.
QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces whatever the file held. The file is closed when f goes out of scope, so the store finds
// the complete bytes afterwards.
bool put(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

// Runs StoredSettings against a fresh settings home for each test row. init and cleanup frame
// every row, so no file, shared value or message carries over from one to the next. Most tests put
// bytes in the settings file's place, read, change shared(), write, and then look at three things:
// the file, whatever lies beside it, and the collected messages.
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
    void windowsTextIsASettingsFile_data();
    void windowsTextIsASettingsFile();
    void fileThatCannotBeUsed_data();
    void fileThatCannotBeUsed();

private:
    // Names of the files in the home other than the settings file, hidden ones included. Any name
    // pattern counts, so the tests do not depend on how the store names its copies.
    QStringList backups() const;

    std::unique_ptr<QTemporaryDir> m_home;
    // The handler that was active before init, put back by cleanup.
    QtMessageHandler m_previous = nullptr;
};

void tst_StoredSettings::init()
{
    // The home must exist and be named in the environment before a test asks for filePath().
    // Resetting the shared values keeps an ID read in one row from passing as the result of the
    // next.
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
    // Deletes the folder with everything in it, which is why a test that takes away permissions
    // has to give them back before it returns.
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
    // Nothing usable is found here, so the ID is the fallback 1.
    QTest::newRow("binary bytes") << QByteArray("\x00\x01\xff\xfe[Settings]\x00ID=7\n\x80\x81", 22)
                                  << 1;
    // The ID is still taken from this file although its section line lacks the bracket. Being
    // partly understood does not spare it the backup: the write below must keep a copy all the
    // same.
    QTest::newRow("text with a broken section line")
        << QByteArray("[Settings\nID=7\n\xff\xfe\x00", 17) << 7;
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

    // Cleared so that the single message expected below can come only from the two writes.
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
    // One message for both writes, and it must name the copy, so that the user can find the old
    // file.
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages.constFirst().contains(kept.constFirst()), qPrintable(messages.constFirst()));
    QVERIFY2(!messages.constFirst().contains(u"cannot write"_s), qPrintable(messages.constFirst()));

    // And the settings are stored.
    shared() = SharedValues{};
    // Without the reset, the values set above would still be in memory and the comparisons would
    // pass even if nothing had been stored.
    messages.clear();
    StoredSettings::ReadLinkSettings();
    QCOMPARE(shared().DeviceId, int16_t(2));
    QCOMPARE(shared().PortNumber, int16_t(12));
    QCOMPARE(shared().BaudIndex, int16_t(6));
    QCOMPARE(shared().ParityIndex, int16_t(1));
    QVERIFY2(messages.isEmpty(), qPrintable(messages.join(u'\n')));
}

// Two unreadable files in a row must leave two copies. The first write sets "first" aside and
// leaves a good file; "second" then overwrites that file, and the next write must choose a name
// that is still free.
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
    // Looks the contents up in either order, since the order of the names says nothing about which
    // copy came first.
    QVERIFY(saved.contains(first));
    QVERIFY(saved.contains(second));
}

void tst_StoredSettings::readableFileKeepsItsOtherKeys()
{
    const QString file = StoredSettings::filePath();
    // One key that the link settings do not use in their own section, and one in a foreign
    // section: both must survive the rewrite.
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

void tst_StoredSettings::windowsTextIsASettingsFile_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF[Settings]\nID=7\nPort=4\n");
    QTest::newRow("CRLF lines") << QByteArray("[Settings]\r\nID=7\r\nPort=4\r\n");
    QTest::newRow("both") << QByteArray("\xEF\xBB\xBF[Settings]\r\nID=7\r\nPort=4\r\n");
}

// A file saved by an editor of another system is read and written as the settings file it is.
void tst_StoredSettings::windowsTextIsASettingsFile()
{
    QFETCH(QByteArray, bytes);
    QVERIFY(put(StoredSettings::filePath(), bytes));
    StoredSettings::ReadLinkSettings();
    QCOMPARE(shared().DeviceId, int16_t(7));
    QCOMPARE(shared().PortNumber, int16_t(4));
    // Changes just one value, so that the second read shows both that the write took effect and
    // that the ID from the original text was kept.
    shared().BaudIndex = 5;
    QCOMPARE(StoredSettings::WriteLinkSettings(), QString());
    QVERIFY2(messages.isEmpty(), qPrintable(messages.join(u'\n')));
    QVERIFY(backups().isEmpty());
    shared() = SharedValues{};
    StoredSettings::ReadLinkSettings();
    QCOMPARE(shared().DeviceId, int16_t(7));
    QCOMPARE(shared().BaudIndex, int16_t(5));
}

namespace {

// What lies in the settings file's place, or what hinders writing there. The switch in
// fileThatCannotBeUsed builds each case before the store is called.
enum class Kind { Link, Fifo, Folder, Huge, ReadOnlyFile, ReadOnlyFolder, FullDisk };

// A private mount namespace with a tmpfs of a few pages at dir, gone when the test ends; false
// where that is not allowed (not root).
bool smallDiskAt(const QString &dir)
{
    // Static, so the process leaves the shared namespace once and later calls reuse the answer.
    // Making all mounts private keeps the tmpfs from appearing in the rest of the system.
    static bool own = ::unshare(CLONE_NEWNS) == 0 &&
                      ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    return own && QDir().mkpath(dir) &&
           ::mount("tmpfs", QFile::encodeName(dir).constData(), "tmpfs", 0, "size=16k") == 0;
}

// Fills the file system that holds dir to the last byte.
void fill(const QString &dir)
{
    // Unbuffered, so that a full disk shows in the result of the write itself and not only at a
    // later flush.
    QFile f(dir + u"/filler"_s);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return;
    const QByteArray block(512, 'x');
    while (f.write(block) > 0) {
    }
    // Single bytes use up what is left when a whole block no longer fits.
    while (f.write("x", 1) > 0) {
    }
}

} // namespace

void tst_StoredSettings::fileThatCannotBeUsed_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<bool>("stored");
    QTest::addColumn<QString>("said"); // in the reason given when not stored
    // The only row in which the write succeeds, so it has no reason to look for.
    QTest::newRow("symbolic link to another file") << Kind::Link << true << QString();
    QTest::newRow("named pipe") << Kind::Fifo << false << u"named pipe"_s;
    QTest::newRow("folder") << Kind::Folder << false << u"a folder"_s;
    // 100 x 1024 x 1024 = 104857600, the size that the test gives the file with truncate.
    QTest::newRow("100 MB") << Kind::Huge << false << u"104857600 bytes"_s;
    QTest::newRow("read-only file") << Kind::ReadOnlyFile << false << u"read-only"_s;
    QTest::newRow("read-only folder") << Kind::ReadOnlyFolder << false << u"Permission denied"_s;
    QTest::newRow("full disk, unparsable file") << Kind::FullDisk << false << u"No space"_s;
}

// What lies in the settings file's place is left as it is unless it is a settings file: the
// start neither hangs nor reads without end, and Done says why nothing was stored.
void tst_StoredSettings::fileThatCannotBeUsed()
{
    QFETCH(Kind, kind);
    QFETCH(bool, stored);
    QFETCH(QString, said);
    // Not const, because the full-disk case moves the settings home and has to ask for the path
    // again.
    QString file = StoredSettings::filePath();
    const QByteArray name = QFile::encodeName(file);
    const QString other = m_home->filePath(u"other-users.ini"_s);
    const QByteArray otherBytes = "[Settings]\nID=9\n";
    const bool root = ::geteuid() == 0;
    switch (kind) {
    case Kind::Link:
        QVERIFY(put(other, otherBytes));
        QVERIFY(QFile::link(other, file));
        break;
    case Kind::Fifo:
        // Opening a pipe for reading normally blocks until a writer appears, and none ever does
        // here. A store that simply opened it would hang the test.
        QCOMPARE(::mkfifo(name.constData(), 0644), 0);
        break;
    case Kind::Folder:
        QVERIFY(QDir().mkpath(file));
        break;
    case Kind::Huge:
        // Sparse: as large as it says, without taking the disk.
        QVERIFY(put(file, "[Settings]\nID=9\n"));
        // Extends the file with a hole that reads as zeros. The valid settings at its start
        // remain, yet the ID expected below is 1 and not 9: the file is refused whole.
        QCOMPARE(::truncate(name.constData(), 100 * 1024 * 1024), 0);
        break;
    case Kind::ReadOnlyFile:
        if (root) QSKIP("root writes read-only files");
        QVERIFY(put(file, otherBytes));
        QVERIFY(QFile::setPermissions(file, QFileDevice::ReadOwner));
        break;
    case Kind::ReadOnlyFolder:
        if (root) QSKIP("root writes into read-only folders");
        QVERIFY(put(file, otherBytes));
        // The folder can still be listed and entered and its file read, but no file can be
        // created, renamed or removed in it.
        QVERIFY(QFile::setPermissions(m_home->path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        break;
    case Kind::FullDisk: {
        const QString disk = m_home->filePath(u"disk"_s);
        if (!smallDiskAt(disk)) QSKIP("a small file system needs root");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(disk));
        file = StoredSettings::filePath();
        // Must be written before the disk is filled, while there is still room. Its contents
        // cannot be parsed, so a write would first have to keep a copy, for which no space is
        // left.
        QVERIFY(put(file, QByteArray("\x00\x01 not settings", 16)));
        fill(disk);
        break;
    }
    }
    // Runs on every way out from here on, including a failed check, which returns at once. It
    // gives the folder its write permission back so that cleanup can delete it, and detaches the
    // tmpfs even if it is still busy.
    const auto restore = qScopeGuard([&] {
        QFile::setPermissions(m_home->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ExeOwner);
        if (kind == Kind::FullDisk)
            ::umount2(QFile::encodeName(m_home->filePath(u"disk"_s)).constData(), MNT_DETACH);
    });
    struct stat before = {};
    // lstat describes the entry itself and does not follow a link.
    QCOMPARE(::lstat(QFile::encodeName(file).constData(), &before), 0);
    // A pipe would block here, a folder has no bytes to read and the large file would fill memory.
    // For these the inode, mode and size have to do.
    const QByteArray bytesBefore =
        kind == Kind::Fifo || kind == Kind::Folder || kind == Kind::Huge ? QByteArray()
                                                                          : contents(file);

    StoredSettings::ReadLinkSettings();
    // A link is followed when reading, and read-only things can be read, so those three give the
    // stored 9. The other kinds leave the fallback 1.
    QCOMPARE(shared().DeviceId, int16_t(kind == Kind::Link || kind == Kind::ReadOnlyFile ||
                                                kind == Kind::ReadOnlyFolder
                                            ? 9
                                            : 1));
    shared().DeviceId = 4;
    const QString problem = StoredSettings::WriteLinkSettings();

    if (stored) {
        QCOMPARE(problem, QString());
        // The link itself is replaced; what it pointed to is as it was.
        QVERIFY(!QFileInfo(file).isSymLink());
        QCOMPARE(contents(other), otherBytes);
        QVERIFY(contents(file).contains("ID=4"));
        return;
    }
    QVERIFY2(problem.contains(said) && problem.contains(file), qPrintable(problem));
    struct stat after = {};
    QCOMPARE(::lstat(QFile::encodeName(file).constData(), &after), 0);
    // The same inode shows that the entry was not swapped for a new file with equal contents; the
    // mode covers both its type and its permissions.
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_mode, before.st_mode);
    QCOMPARE(qint64(after.st_size), qint64(before.st_size));
    if (!bytesBefore.isEmpty()) QCOMPARE(contents(file), bytesBefore);
    // Nothing beside it either: no copy kept aside, no new file half written.
    QStringList beside = QDir(QFileInfo(file).path()).entryList(QDir::Files | QDir::Hidden);
    beside.removeAll(QFileInfo(file).fileName());
    // The test's own file that used up the disk, not something the store left behind.
    beside.removeAll(u"filler"_s);
    QCOMPARE(beside, QStringList());
}

// The store is tested without any window, so a core application is enough and no display is
// needed.
QTEST_GUILESS_MAIN(tst_StoredSettings)
#include "tst_storedsettings.moc"

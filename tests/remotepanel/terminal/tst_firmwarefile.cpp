// Firmware files read line by line: which bytes end a line, what is kept of a long one, the
// counting pass the progress is shown against, which files are refused, and when a file counts as
// changed under the reader.

#include "FirmwareFile.h"
#include "LineCount.h"
#include "TransferProgress.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using remotepanel::FirmwareFile;
using remotepanel::LineCount;
using remotepanel::TransferProgress;

namespace {

// Returns the path written, or a null string when the file cannot be opened. The content reaches
// the disk when f is destroyed on return. Truncating an existing name keeps the same file behind
// it, which the in-place rewrite in changed() depends on.
QString write(const QTemporaryDir &dir, const QString &name, const QByteArray &content)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return QString();
    f.write(content);
    return path;
}

// Runs the counting pass on the caller's thread, with a stop flag that stays false, so it cannot
// be cancelled. It takes the handle of a file that may already be partly or fully read, and the
// tests expect totals for the whole file all the same.
std::optional<LineCount::Result> count(const FirmwareFile &file, qint64 maxLength = 200)
{
    const std::atomic_bool stop{false};
    QString why;
    return LineCount::count(file.handle(), file.size(), maxLength, stop, &why);
}

} // namespace

class tst_FirmwareFile : public QObject
{
    Q_OBJECT
private slots:
    // A CR ends a line and an LF directly after it is dropped; any other LF is content. In
    // "a\r\n\nb\r" the first LF goes with the CR and the second starts the next line, giving "a"
    // and "\nb".
    void lines_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QList<QByteArray>>("lines");
        using L = QList<QByteArray>;
        QTest::newRow("empty") << QByteArray() << L{};
        QTest::newRow("cr lf") << QByteArray("a\r\nb\r\n") << L{"a", "b"};
        QTest::newRow("cr") << QByteArray("a\rb\r") << L{"a", "b"};
        QTest::newRow("last line open") << QByteArray("a\r\nb") << L{"a", "b"};
        QTest::newRow("empty lines") << QByteArray("\r\n\r\n") << L{"", ""};
        QTest::newRow("lf alone belongs to the line") << QByteArray("a\nb\r\n") << L{"a\nb"};
        QTest::newRow("lf after lf after cr") << QByteArray("a\r\n\nb\r") << L{"a", "\nb"};
        QTest::newRow("lf alone at the end") << QByteArray("a\r\n\n") << L{"a", "\n"};
        // Line ends across the 64 KiB blocks of the reader and the 1 MiB blocks of the count.
        QTest::newRow("cr lf across blocks") << QByteArray(65535, 'x') + "\r\ny\r\n"
                                             << L{QByteArray(65535, 'x'), "y"};
        // The CR is byte 1048575, the last of the first 1 MiB block, and its LF opens the next
        // one. A pass that forgot the CR between blocks would take that LF for the start of the
        // second line.
        QTest::newRow("cr lf across count blocks")
            << QByteArray(1024 * 1024 - 1, 'x') + "\r\ny\r\n" << L{QByteArray(1024 * 1024 - 1, 'x'), "y"};
    }

    // The reader and the counting pass agree on every file.
    void lines()
    {
        QFETCH(QByteArray, content);
        QFETCH(QList<QByteArray>, lines);
        QTemporaryDir dir;
        const QString path = write(dir, QStringLiteral("fw.txt"), content);

        FirmwareFile file;
        QVERIFY(file.open(path));
        QList<QByteArray> got;
        while (!file.atEnd()) {
            // The limit of 2 MiB lies above the longest row, 1048575 bytes, so no line is cut and
            // the length must equal the size of the text.
            const auto line = file.readLine(1 << 21);
            QVERIFY(line);
            // Numbers start at 1: the first line is read while got is still empty.
            QCOMPARE(line->number, qint64(got.size() + 1));
            QCOMPARE(line->length, qint64(line->text.size()));
            got.append(line->text);
        }
        QCOMPARE(got, lines);
        const auto counted = count(file, 1 << 21);
        QVERIFY(counted);
        QCOMPARE(counted->lines, qint64(lines.size()));
        // The byte total includes the line ends: "a\r\nb\r\n" counts 6 bytes for two characters of
        // text.
        QCOMPARE(counted->bytes, qint64(content.size()));
        // Zero stands for no line over the limit, which is unambiguous because line numbers start
        // at 1.
        QCOMPARE(counted->longLine, 0);
    }

    // A line too long to send is read no further; the count knows its number and full length.
    void longLine()
    {
        QTemporaryDir dir;
        const QString path =
            write(dir, QStringLiteral("fw.txt"), "ok\r\n" + QByteArray(300000, 'z') + "\r\nnext\r\n");
        FirmwareFile file;
        QVERIFY(file.open(path));
        QCOMPARE(file.readLine(200)->text, QByteArray("ok"));
        const auto line = file.readLine(200);
        QVERIFY(line);
        QCOMPARE(line->number, 2);
        QCOMPARE(line->text, QByteArray(200, 'z'));
        // A length of limit plus one only says that the line is longer than 200; the reader does
        // not find out the real length. The text itself stops at exactly 200 bytes.
        QCOMPARE(line->length, 201);
        const auto counted = count(file);
        QVERIFY(counted);
        QCOMPARE(counted->lines, 3);
        QCOMPARE(counted->longLine, 2);
        // The full length leaves out the line end: 300000, not 300002.
        QCOMPARE(counted->longLength, 300000);
    }

    void missingFile()
    {
        FirmwareFile file;
        QVERIFY(!file.open(QStringLiteral("/nonexistent/fw.txt")));
        // Only the file name appears in the message, not its folder. What follows the colon is
        // left unchecked.
        QVERIFY(file.errorString().startsWith(QStringLiteral("Cannot open fw.txt: ")));
    }

    // Devices, FIFOs and folders are refused at once, and nothing is read from them: a FIFO
    // keeps what its writer put in it.
    void notARegularFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("endless device") << QStringLiteral("/dev/zero");
        QTest::newRow("FIFO with data waiting") << QStringLiteral("fifo");
        // A plain blocking open for reading would wait here until a writer came, so a refusal made
        // only after such an open would hang the test.
        QTest::newRow("FIFO without a writer") << QStringLiteral("lonely fifo");
        QTest::newRow("folder") << QStringLiteral("folder");
    }

    void notARegularFile()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        QString path = kind;
        int writer = -1;
        // Matches both FIFO rows; the exact comparison further down gives a writer to the first of
        // them only.
        if (kind.endsWith(QLatin1String("fifo"))) {
            path = dir.filePath(QStringLiteral("fw.txt"));
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
            if (kind == QLatin1String("fifo")) {
                // Read-write: the open does not wait for a reader, and keeps the FIFO alive.
                writer = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NONBLOCK);
                QVERIFY(writer >= 0);
                QCOMPARE(::write(writer, "L1\r", 3), ssize_t(3));
            }
        } else if (kind == QLatin1String("folder")) {
            path = dir.filePath(QStringLiteral("fw.txt"));
            QVERIFY(QDir().mkdir(path));
        }
        FirmwareFile file;
        QVERIFY(!file.open(path));
        QVERIFY(!file.isOpen());
        // The name is the last part of the path: "zero" for the device, "fw.txt" for the other
        // rows.
        QVERIFY2(file.errorString() ==
                     QStringLiteral("Cannot open %1: not a regular file")
                         .arg(QFileInfo(path).fileName()),
                 qPrintable(file.errorString()));
        // Reading back all three bytes through the same descriptor shows that the refused open
        // consumed none. Since it is non-blocking, an emptied FIFO would fail the comparison
        // instead of hanging. The zeroed buffer ends the string after them.
        if (writer >= 0) {
            char left[8] = {};
            QCOMPARE(::read(writer, left, sizeof left), ssize_t(3));
            QCOMPARE(QByteArray(left), QByteArray("L1\r"));
            ::close(writer);
        }
    }

    // What makes a file no longer the one that was opened, and what does not.
    void changed_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("changed");
        // An empty change matches none of the branches in changed(), so the file is left alone.
        QTest::newRow("untouched") << QString() << false;
        QTest::newRow("appended to") << QStringLiteral("append") << true;
        QTest::newRow("cut short") << QStringLiteral("truncate") << true;
        QTest::newRow("rewritten in place, same size") << QStringLiteral("rewrite") << true;
        QTest::newRow("replaced under its name") << QStringLiteral("replace") << true;
        // An open descriptor keeps a removed file's content readable, so losing the name alone
        // does not count as a change.
        QTest::newRow("removed, content kept") << QStringLiteral("remove") << false;
    }

    void changed()
    {
        QFETCH(QString, change);
        QFETCH(bool, changed);
        QTemporaryDir dir;
        const QString path = write(dir, QStringLiteral("fw.txt"), "L1\r\nL2\r\n");
        FirmwareFile file;
        QVERIFY(file.open(path));
        QVERIFY(!file.changed());
        // A modification time of its own even on a coarse clock.
        const auto touch = [&] {
            // Leaves the access time as it is and sets the modification time to 12345 s and 678 ns
            // after the epoch, far from the time the file was created.
            const struct timespec times[2] = {{0, UTIME_OMIT}, {12345, 678}};
            QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
        };
        if (change == QLatin1String("append")) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::Append));
            f.write("L3\r\n");
        } else if (change == QLatin1String("truncate")) {
            // Four bytes leave "L1\r\n", a file that still ends on a whole line, so its content
            // alone would not look cut.
            QVERIFY(QFile::resize(path, 4));
        } else if (change == QLatin1String("rewrite")) {
            // The new content has the same 8 bytes in size and goes into the same file, which
            // leaves the times to tell the difference. The touch has to follow the write, which
            // would otherwise set the modification time anew.
            write(dir, QStringLiteral("fw.txt"), "X1\r\nX2\r\n");
            touch();
        } else if (change == QLatin1String("replace")) {
            // Same size and same content, but another file: the reader still holds the old one
            // while the path now leads to the new one.
            const QString next = write(dir, QStringLiteral("next.txt"), "L1\r\nL2\r\n");
            QVERIFY(::rename(QFile::encodeName(next).constData(),
                             QFile::encodeName(path).constData()) == 0);
        } else if (change == QLatin1String("remove")) {
            QVERIFY(QFile::remove(path));
        }
        QCOMPARE(file.changed(), changed);
    }

    // The reader never goes past the end it was given, though the file grew.
    void readsNoFurtherThanItsEnd()
    {
        QTemporaryDir dir;
        const QString path = write(dir, QStringLiteral("fw.txt"), "L1\r\nL2\r\n");
        FirmwareFile file;
        QVERIFY(file.open(path));
        // Fixes the end at 8 bytes before the third line is appended.
        file.setEnd(file.size());
        QFile f(path);
        QVERIFY(f.open(QIODevice::Append));
        f.write("L3\r\n");
        // Closing flushes the buffered line to the file, so it is really there when the reading
        // starts.
        f.close();
        QByteArrayList got;
        while (!file.atEnd())
            got << file.readLine(200)->text;
        QCOMPARE(got, (QByteArrayList{"L1", "L2"}));
    }

    // The pass on its thread reports on the caller's thread; a pass stopped before it reported
    // reports nothing, not even into the next one.
    void countOnItsThread()
    {
        QTemporaryDir dir;
        FirmwareFile first;
        QVERIFY(first.open(write(dir, QStringLiteral("a.txt"), QByteArray("L\r\n").repeated(1000))));
        FirmwareFile second;
        QVERIFY(second.open(write(dir, QStringLiteral("b.txt"), QByteArray("L\r\n").repeated(7))));
        // Declared after both files, so it is destroyed before them and they outlive any pass. The
        // differing line counts, 1000 and 7, tell which file a result came from.
        LineCount counter(200);
        QSignalSpy done(&counter, &LineCount::done);
        counter.start(first);
        // The event loop does not run between start and stop, so no report can have been delivered
        // yet.
        counter.stop();
        QVERIFY(!counter.finished());
        counter.start(second);
        QVERIFY(done.wait(10000));
        // A late report of the stopped pass would show up here as a second signal, or below as
        // 1000 lines.
        QCOMPARE(done.size(), 1);
        QVERIFY(counter.finished());
        QCOMPARE(counter.result()->lines, 7);
        counter.start(first);
        QVERIFY(done.wait(10000));
        QCOMPARE(counter.result()->lines, 1000);
    }

    void progressText_data()
    {
        QTest::addColumn<qint64>("line");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<qint64>("left");
        QTest::addColumn<QString>("text");
        QTest::newRow("pace unknown")
            << qint64(1) << qint64(2000) << qint64(-1) << QStringLiteral("Line 1 of 2000");
        // A time left of 75 seconds reads as 1:15, while -1 in the other rows means unknown and
        // leaves that part out.
        QTest::newRow("time left") << qint64(1001) << qint64(2000) << qint64(75)
                                   << QStringLiteral("Line 1001 of 2000, 1:15 left");
        QTest::newRow("more lines than 32 bits hold")
            << qint64(3000000001) << qint64(4000000000) << qint64(-1)
            << QStringLiteral("Line 3000000001 of 4000000000");
    }

    void progressText()
    {
        QFETCH(qint64, line);
        QFETCH(qint64, total);
        QFETCH(qint64, left);
        QFETCH(QString, text);
        QCOMPARE(TransferProgress::describe(line, total, left), text);
        TransferProgress progress;
        progress.start(total);
        progress.sending(line);
        QCOMPARE(progress.done(), line - 1);
        QCOMPARE(progress.percent(), int((line - 1) * 100 / total));
        // Only the start is compared, because the time left, if there is one, comes after it.
        QVERIFY(progress.text().startsWith(QStringLiteral("Line %1 of %2").arg(line).arg(total)));
    }
};

// No test here needs a window, but countOnItsThread() needs the event loop of the core application
// this sets up.
QTEST_GUILESS_MAIN(tst_FirmwareFile)
#include "tst_firmwarefile.moc"

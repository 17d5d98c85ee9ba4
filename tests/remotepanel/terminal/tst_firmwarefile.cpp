// Firmware files read line by line: which bytes end a line, what is kept of a long one, and the
// count of lines the progress is shown against.

#include "FirmwareFile.h"
#include "TransferProgress.h"

#include <QTemporaryDir>
#include <QTest>

using remotepanel::FirmwareFile;
using remotepanel::TransferProgress;

class tst_FirmwareFile : public QObject
{
    Q_OBJECT
private slots:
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
        // A line feed that follows its carriage return across the reader's 64 KiB blocks.
        QTest::newRow("cr lf across blocks") << QByteArray(65535, 'x') + "\r\ny\r\n"
                                             << L{QByteArray(65535, 'x'), "y"};
    }

    void lines()
    {
        QFETCH(QByteArray, content);
        QFETCH(QList<QByteArray>, lines);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("fw.txt"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();

        FirmwareFile file;
        QVERIFY(file.open(path));
        QList<QByteArray> got;
        while (!file.atEnd()) {
            const auto line = file.readLine(1 << 20);
            QVERIFY(line);
            QCOMPARE(line->number, int(got.size() + 1));
            QCOMPARE(line->length, qint64(line->text.size()));
            got.append(line->text);
        }
        QCOMPARE(got, lines);
        QCOMPARE(FirmwareFile::countLines(path), std::optional<int>(int(lines.size())));
    }

    // However long a line is, only what may be sent is kept; its length is counted whole.
    void longLineKeepsOnlyWhatIsAsked()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("fw.bin"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(300000, 'z') + "\r\nnext\r\n");
        f.close();
        FirmwareFile file;
        QVERIFY(file.open(path));
        const auto line = file.readLine(201);
        QVERIFY(line);
        QCOMPARE(line->text.size(), 201);
        QCOMPARE(line->length, qint64(300000));
        QCOMPARE(file.readLine(201)->text, QByteArray("next"));
    }

    void missingFile()
    {
        FirmwareFile file;
        QVERIFY(!file.open(QStringLiteral("/nonexistent/fw.txt")));
        QVERIFY(file.errorString().startsWith(QStringLiteral("Cannot open fw.txt")));
        QString why;
        QVERIFY(!FirmwareFile::countLines(QStringLiteral("/nonexistent/fw.txt"), &why));
        QVERIFY(!why.isEmpty());
    }

    void progressText_data()
    {
        QTest::addColumn<int>("line");
        QTest::addColumn<int>("total");
        QTest::addColumn<qint64>("left");
        QTest::addColumn<QString>("text");
        QTest::newRow("pace unknown")
            << 1 << 2000 << qint64(-1) << QStringLiteral("Line 1 of 2000");
        QTest::newRow("time left")
            << 1001 << 2000 << qint64(75) << QStringLiteral("Line 1001 of 2000, 1:15 left");
    }

    void progressText()
    {
        QFETCH(int, line);
        QFETCH(int, total);
        QFETCH(qint64, left);
        QFETCH(QString, text);
        QCOMPARE(TransferProgress::describe(line, total, left), text);
    }
};

QTEST_GUILESS_MAIN(tst_FirmwareFile)
#include "tst_firmwarefile.moc"

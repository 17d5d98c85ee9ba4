#pragma once

// A firmware text file, read one line at a time and never whole: lines end with a carriage
// return or a carriage return and line feed (a line feed alone is part of the line). However long
// a line is, only as many characters as the caller may send are kept; its full length is counted.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <optional>

namespace remotepanel {

class FirmwareFile
{
public:
    struct Line
    {
        QByteArray text;   // at most the characters asked for
        qint64 length = 0; // of the whole line, without its end
        int number = 0;    // 1 for the first line
    };

    bool open(const QString &path);
    void close();
    bool isOpen() const { return m_file.isOpen(); }
    QString errorString() const { return m_error; }

    bool atEnd();
    // The next line, or nothing when the file cannot be read (errorString() says why).
    std::optional<Line> readLine(qsizetype keep);

    // How many lines the file holds, counted in a pass of its own; nothing when unreadable.
    static std::optional<int> countLines(const QString &path, QString *error = nullptr);

private:
    bool fill(); // false at the end of the file or on an error
    bool fail();

    QFile m_file;
    QByteArray m_buffer;
    qsizetype m_pos = 0;
    bool m_skipLineFeed = false; // the last line ended with a carriage return
    int m_lines = 0;
    QString m_error;
};

} // namespace remotepanel

#pragma once

// A firmware text file, read one line at a time and never whole: lines end with a carriage
// return or a carriage return and line feed (a line feed alone is part of the line). Only regular
// files are opened. A line is read no further than the caller may send; the counting pass
// (LineCount) knows the full length of a longer one.

#include "RegularFile.h"

#include <QByteArray>
#include <QString>
#include <limits>
#include <optional>

namespace remotepanel {

class FirmwareFile
{
public:
    struct Line
    {
        QByteArray text;   // at most the characters asked for
        qint64 length = 0; // of the whole line without its end, or one more than was asked for
        qint64 number = 0; // 1 for the first line
    };

    FirmwareFile() = default;
    FirmwareFile(const FirmwareFile &) = delete;
    FirmwareFile &operator=(const FirmwareFile &) = delete;
    ~FirmwareFile() { close(); }

    bool open(const QString &path);
    void close();
    bool isOpen() const { return m_fd >= 0; }
    int handle() const { return m_fd; }
    QString fileName() const; // without its folder, for messages
    QString errorString() const { return m_error; }
    qint64 size() const { return m_opened.size; } // when it was opened

    // Reading stops here even if the file has grown since it was counted.
    void setEnd(qint64 bytes) { m_end = bytes; }

    bool atEnd();
    // The next line, or nothing when the file cannot be read (errorString() says why). A line
    // longer than `keep` is read no further: its length then says keep + 1.
    std::optional<Line> readLine(qsizetype keep);

    // Whether the file is no longer what was opened: written to, cut short, or another file now
    // in its place.
    bool changed() const;

private:
    bool fill(); // false at the end of the file or on an error

    int m_fd = -1;
    QString m_path;
    RegularFile::Identity m_opened;
    qint64 m_offset = 0;
    qint64 m_end = std::numeric_limits<qint64>::max();
    QByteArray m_buffer;
    qsizetype m_pos = 0;
    bool m_skipLineFeed = false; // the last line ended with a carriage return
    qint64 m_lines = 0;
    QString m_error;
};

} // namespace remotepanel

#include "FirmwareFile.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <cstring>

namespace remotepanel {

namespace {
constexpr qint64 BlockSize = 64 * 1024;
}

bool FirmwareFile::open(const QString &path)
{
    close();
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::ReadOnly)) {
        m_error = QCoreApplication::translate("FirmwareFile", "Cannot open %1: %2")
                      .arg(QFileInfo(path).fileName(), m_file.errorString());
        return false;
    }
    return true;
}

void FirmwareFile::close()
{
    m_file.close();
    m_buffer.clear();
    m_pos = 0;
    m_skipLineFeed = false;
    m_lines = 0;
    m_error.clear();
}

bool FirmwareFile::fail()
{
    m_error = QCoreApplication::translate("FirmwareFile", "Cannot read %1: %2")
                  .arg(QFileInfo(m_file.fileName()).fileName(), m_file.errorString());
    return false;
}

bool FirmwareFile::fill()
{
    if (m_pos < m_buffer.size()) return true;
    m_buffer.resize(BlockSize);
    const qint64 n = m_file.read(m_buffer.data(), BlockSize);
    m_pos = 0;
    if (n < 0) {
        m_buffer.clear();
        return fail();
    }
    m_buffer.resize(n);
    return n > 0;
}

bool FirmwareFile::atEnd()
{
    if (!m_file.isOpen()) return true;
    if (!fill()) return true;
    if (m_skipLineFeed && m_buffer.at(m_pos) == '\n') {
        ++m_pos;
        m_skipLineFeed = false;
        return atEnd();
    }
    m_skipLineFeed = false;
    return false;
}

std::optional<FirmwareFile::Line> FirmwareFile::readLine(qsizetype keep)
{
    Line line;
    line.number = ++m_lines;
    if (atEnd()) return m_error.isEmpty() ? std::optional(line) : std::nullopt;
    for (;;) {
        if (!fill()) {
            if (!m_error.isEmpty()) return std::nullopt;
            return line; // the last line, without an end
        }
        const char *begin = m_buffer.constData() + m_pos;
        const qsizetype left = m_buffer.size() - m_pos;
        const char *cr = static_cast<const char *>(std::memchr(begin, '\r', size_t(left)));
        const qsizetype n = cr ? cr - begin : left;
        if (line.text.size() < keep) line.text.append(begin, std::min(n, keep - line.text.size()));
        line.length += n;
        m_pos += n;
        if (cr) {
            ++m_pos;
            m_skipLineFeed = true;
            return line;
        }
    }
}

std::optional<int> FirmwareFile::countLines(const QString &path, QString *error)
{
    FirmwareFile file;
    if (!file.open(path)) {
        if (error) *error = file.errorString();
        return std::nullopt;
    }
    int lines = 0;
    while (!file.atEnd()) {
        if (!file.readLine(0)) {
            if (error) *error = file.errorString();
            return std::nullopt;
        }
        ++lines;
    }
    if (!file.errorString().isEmpty()) {
        if (error) *error = file.errorString();
        return std::nullopt;
    }
    return lines;
}

} // namespace remotepanel

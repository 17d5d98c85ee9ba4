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
    m_path = path;
    QString why;
    m_fd = RegularFile::openForReading(path, &why);
    const std::optional<RegularFile::Identity> id =
        m_fd >= 0 ? RegularFile::identityOf(m_fd) : std::nullopt;
    if (!id) {
        RegularFile::close(m_fd);
        m_fd = -1;
        m_error = QCoreApplication::translate("FirmwareFile", "Cannot open %1: %2")
                      .arg(fileName(), why.isEmpty() ? QStringLiteral("?") : why);
        return false;
    }
    m_opened = *id;
    return true;
}

void FirmwareFile::close()
{
    RegularFile::close(m_fd);
    m_fd = -1;
    m_offset = 0;
    m_end = std::numeric_limits<qint64>::max();
    m_buffer.clear();
    m_pos = 0;
    m_skipLineFeed = false;
    m_lines = 0;
    m_error.clear();
}

QString FirmwareFile::fileName() const
{
    return QFileInfo(m_path).fileName();
}

bool FirmwareFile::fill()
{
    if (m_pos < m_buffer.size()) return true;
    m_buffer.clear();
    m_pos = 0;
    const qint64 want = std::min(BlockSize, m_end - m_offset);
    if (m_fd < 0 || want <= 0) return false;
    m_buffer.resize(want);
    QString why;
    const qint64 n = RegularFile::readAt(m_fd, m_buffer.data(), want, m_offset, &why);
    if (n < 0) {
        m_buffer.clear();
        m_error = QCoreApplication::translate("FirmwareFile", "Cannot read %1: %2")
                      .arg(fileName(), why);
        return false;
    }
    m_buffer.resize(n);
    m_offset += n;
    return n > 0;
}

bool FirmwareFile::atEnd()
{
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
        if (line.length + n > keep) {
            // Longer than may be sent: what follows is never needed.
            const qsizetype taken = qsizetype(keep - line.length);
            line.text.append(begin, taken);
            line.length = qint64(keep) + 1;
            m_pos = m_buffer.size();
            m_offset = m_end;
            return line;
        }
        line.text.append(begin, n);
        line.length += n;
        m_pos += n;
        if (cr) {
            ++m_pos;
            m_skipLineFeed = true;
            return line;
        }
    }
}

bool FirmwareFile::changed() const
{
    if (m_fd < 0) return false;
    const std::optional<RegularFile::Identity> now = RegularFile::identityOf(m_fd);
    if (!now || *now != m_opened) return true;
    // Saved by an editor: a new file under the old name, ours unchanged but no longer the one
    // the user sees. A file removed from its folder keeps its content and is not counted.
    const std::optional<RegularFile::Identity> named = RegularFile::identityOf(m_path);
    return named && !named->sameFile(m_opened);
}

} // namespace remotepanel

#include "LineCount.h"

#include "FirmwareFile.h"
#include "RegularFile.h"

#include <QByteArray>
#include <QCoreApplication>
#include <cstring>

namespace remotepanel {

namespace {
constexpr qint64 BlockSize = 1024 * 1024;
}

LineCount::LineCount(qint64 maxLength, QObject *parent) : QObject(parent), m_maxLength(maxLength)
{
}

LineCount::~LineCount()
{
    stop();
}

void LineCount::stop()
{
    ++m_pass; // what a stopped pass still delivers is dropped
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
}

void LineCount::start(const FirmwareFile &file)
{
    stop();
    m_stop = false;
    m_finished = false;
    m_result.reset();
    m_error.clear();
    const int fd = file.handle();
    const qint64 limit = file.size();
    const QString name = file.fileName();
    const quint64 pass = m_pass;
    m_thread = std::thread([this, fd, limit, name, pass] {
        QString why;
        std::optional<Result> got = count(fd, limit, m_maxLength, m_stop, &why);
        if (m_stop) return;
        // Delivered on the window's thread; dropped with this object if it goes first.
        QMetaObject::invokeMethod(
            this,
            [this, got, why, name, pass] {
                if (pass != m_pass) return;
                m_result = got;
                if (!got)
                    m_error = QCoreApplication::translate("FirmwareFile", "Cannot read %1: %2")
                                  .arg(name, why);
                m_finished = true;
                emit done();
            },
            Qt::QueuedConnection);
    });
}

std::optional<LineCount::Result> LineCount::count(int fd, qint64 limit, qint64 maxLength,
                                                  const std::atomic_bool &stop, QString *error)
{
    Result r;
    QByteArray block(BlockSize, Qt::Uninitialized);
    qint64 length = 0;   // of the line being read
    bool inLine = false; // the line being read has a character
    bool afterCr = false;
    const auto endLine = [&] {
        ++r.lines;
        if (length > maxLength && r.longLine == 0) {
            r.longLine = r.lines;
            r.longLength = length;
        }
        length = 0;
        inLine = false;
    };
    while (r.bytes < limit) {
        if (stop) return std::nullopt;
        const qint64 n = RegularFile::readAt(fd, block.data(), std::min(BlockSize, limit - r.bytes),
                                             r.bytes, error);
        if (n < 0) return std::nullopt;
        if (n == 0) break; // cut short since it was opened; the sender finds out
        r.bytes += n;
        const char *p = block.constData();
        const char *end = p + n;
        while (p < end) {
            if (afterCr) {
                afterCr = false;
                if (*p == '\n') {
                    ++p;
                    continue;
                }
            }
            const char *cr = static_cast<const char *>(std::memchr(p, '\r', size_t(end - p)));
            const qint64 run = (cr ? cr : end) - p;
            length += run;
            inLine = inLine || run > 0;
            p += run;
            if (cr) {
                endLine();
                ++p;
                afterCr = true;
            }
        }
    }
    if (inLine) endLine();
    return r;
}

} // namespace remotepanel

#pragma once

// The counting pass over a firmware file, on a thread of its own so that a file of any size
// leaves the window answering: how many lines it holds (for the progress) and the first line
// that is too long to send, with its full length (for the message).

#include <QObject>
#include <QString>
#include <atomic>
#include <optional>
#include <thread>

namespace remotepanel {

class FirmwareFile;

class LineCount : public QObject
{
    Q_OBJECT
public:
    struct Result
    {
        qint64 lines = 0;
        qint64 bytes = 0;      // read and counted
        qint64 longLine = 0;   // the first line over the limit (1 for the first), 0 for none
        qint64 longLength = 0; // its length
    };

    explicit LineCount(qint64 maxLength, QObject *parent = nullptr);
    ~LineCount() override; // stops the pass and waits for its thread

    // Counts the open file's first file.size() bytes; `file` must stay open until done().
    void start(const FirmwareFile &file);
    void stop();
    bool finished() const { return m_finished; }
    std::optional<Result> result() const { return m_result; }
    QString errorString() const { return m_error; }

    // The pass itself, on the calling thread: nothing when a read failed or `stop` was set.
    static std::optional<Result> count(int fd, qint64 limit, qint64 maxLength,
                                       const std::atomic_bool &stop, QString *error);

signals:
    void done();

private:
    qint64 m_maxLength;
    std::thread m_thread;
    std::atomic_bool m_stop{false};
    quint64 m_pass = 0; // on the window's thread only
    bool m_finished = false;
    std::optional<Result> m_result;
    QString m_error;
};

} // namespace remotepanel

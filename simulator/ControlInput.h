#pragma once

#include <QLocalServer>
#include <QObject>
#include <QSocketNotifier>
#include <functional>
#include <memory>

namespace tqvsim {

// Line-based control input: standard input, or a local (Unix domain) socket.
class ControlInput : public QObject
{
    Q_OBJECT
public:
    using Reply = std::function<void(const QString &text)>;
    using Handler = std::function<void(const QString &line, const Reply &reply)>;

    explicit ControlInput(Handler handler, QObject *parent = nullptr);
    ~ControlInput() override;

    // Replies go to standard output; end of input emits ended().
    void readStandardInput();
    // A relative path is taken from the current folder.
    bool listen(const QString &path, QString *error);

    // Longer lines are answered with an error and dropped as they come, never held.
    static constexpr qsizetype MaxLine = 4096;

signals:
    void ended();

private:
    // Connections are taken as bare descriptors: QLocalSocket closes its descriptor the moment it
    // reads the end of input, so a last command without its newline could not be answered.
    class Server : public QLocalServer
    {
    public:
        explicit Server(ControlInput *owner) : m_owner(owner) {}

    protected:
        void incomingConnection(quintptr descriptor) override;

    private:
        ControlInput *m_owner;
    };
    class Connection;

    void onStdinReadable();
    // What came of a line that has not ended yet.
    struct Pending
    {
        QByteArray text;
        bool overlong = false; // past MaxLine: the rest of it is dropped
    };
    void dispatch(Pending &pending, QByteArrayView input, const Reply &reply);

    Handler m_handler;
    std::unique_ptr<QSocketNotifier> m_stdin;
    Pending m_stdinPending;
    Server m_server{this};
};

} // namespace tqvsim

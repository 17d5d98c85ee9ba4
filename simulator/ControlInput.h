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
    bool listen(const QString &path, QString *error);

signals:
    void ended();

private:
    void onStdinReadable();
    void onNewConnection();
    void dispatch(QByteArray &buffer, const Reply &reply);

    Handler m_handler;
    std::unique_ptr<QSocketNotifier> m_stdin;
    QByteArray m_stdinBuffer;
    QLocalServer m_server;
};

} // namespace tqvsim

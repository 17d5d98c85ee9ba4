#pragma once

#include <QByteArray>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>

// Zelbus as the tests write it by hand, independent of the simulator's codec.
namespace wire {
quint8 xorUpToEtx(QByteArrayView run);
QByteArray command(QByteArrayView text);
QByteArray enquiry(QByteArrayView text);
// Content of a complete reply frame whose check character is right; empty otherwise.
bool isGoodFrame(const QByteArray &frame);
// Value of a label in reply content, quotes removed.
QByteArray item(const QByteArray &content, char label);
// A Motorola S-record of the given type with a right checksum.
QByteArray srecord(char type, quint16 address, const QByteArray &data);
} // namespace wire

// tqv318-sim run with QProcess in a temporary serial device map.
class SimProcess
{
public:
    explicit SimProcess(const QStringList &arguments = {});
    ~SimProcess();

    // Starts and waits for the ready line. extraEnv entries are NAME=value.
    bool start(const QStringList &extraArguments = {});
    QString readyLine() const { return m_ready; }
    QString portsDir() const { return m_dir.path(); }
    QString comPath(int port = 1) const;
    QProcess &process() { return m_process; }

    // Sends one control line on stdin and returns its reply ("ok..." or "error: ...").
    QString control(const QString &line);
    // Asks "status" until it holds `needle`.
    bool waitForStatus(const QString &needle);
    // Waits until the simulator has taken in at least this many bytes from the line.
    bool waitReceived(int bytes);
    // Reads one more line from stdout (after unplug/plug the ready line comes again).
    QString readLine();
    bool waitForExit();

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QStringList m_arguments;
    QString m_ready;
};

// A client of the pseudo-terminal, with raw file descriptor calls so that no serial class
// of ours stands between the test and the simulator.
class PtyClient
{
public:
    ~PtyClient();
    bool open(const QString &path, int baud = 9600);
    void setBaud(int baud);
    void close();
    int fd() const { return m_fd; }

    void write(const QByteArray &bytes);
    // Reads until done(received) holds or the limit passes; returns what came.
    QByteArray readUntil(const std::function<bool(const QByteArray &)> &done, int limitMs = 10000);
    QByteArray readBytes(qsizetype count, int limitMs = 10000);
    // A whole reply frame (content, ETX, check character), after whatever came before it.
    QByteArray readFrame(int limitMs = 10000);
    QByteArray readUntilContains(const QByteArray &text, int limitMs = 10000);
    // Whether the other end has gone (hang-up, or EIO on read).
    bool waitHangUp(int limitMs = 10000);

private:
    int m_fd = -1;
};

QByteArray exchange(PtyClient &client, const QByteArray &block);

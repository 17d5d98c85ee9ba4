#pragma once

// Test fixtures: a private serial device map, and a pseudo-terminal registered in it as COMn with
// the test playing the instrument on the master side.

#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <termios.h>

namespace testsupport {

// A temporary serial device map, used by the whole process while it lives.
class PortMap
{
public:
    PortMap();
    ~PortMap();
    QString dir() const { return m_dir.path(); }
    bool add(int number, const QString &target);
    void remove(int number);

private:
    QTemporaryDir m_dir;
    QByteArray m_previous;
    bool m_hadPrevious = false;
};

struct LineSettings
{
    int baud = 0;
    int dataBits = 8;
    char parity = 'N';
    bool twoStopBits = false;
};

class PtyPeer : public QObject
{
    Q_OBJECT
public:
    PtyPeer(PortMap &map, int number);
    ~PtyPeer() override;

    bool isValid() const { return m_master >= 0; }
    QString slavePath() const { return m_slavePath; }
    int masterFd() const { return m_master; }

    void write(const QByteArray &bytes);
    // Everything received so far, taken.
    QByteArray readAll();
    // Waits until at least count bytes have arrived (or ms pass) and takes what has arrived.
    QByteArray waitForBytes(int count, int ms = 5000);
    // What the client set on the line.
    LineSettings lineSettings() const;
    // Closes the master: the client's side sees a hang-up.
    void hangUp();
    // Holds what the client writes: the kernel's buffer fills and nothing drains.
    void setReading(bool on);
    // How often a client has opened the slave side so far.
    int opens();

Q_SIGNALS:
    void received(const QByteArray &bytes);

private:
    void onReadable();

    PortMap &m_map;
    int m_number;
    int m_master = -1;
    QString m_slavePath;
    QByteArray m_in;
    std::unique_ptr<QSocketNotifier> m_notifier;
    int m_watch = -1; // inotify on the slave: its open events
    int m_opens = 0;
};

} // namespace testsupport

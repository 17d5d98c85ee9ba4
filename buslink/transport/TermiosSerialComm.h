#pragma once

// The real serial port: a tty of the serial device map, opened for this process alone, read
// whenever the device has data and written straight to the descriptor. It raises one receive
// event per character placed in its receive buffer, turns the kernel's error counters into line
// events, and closes itself at the first hang-up of the device, raising 1011 once.

#include "ExclusiveTty.h"
#include "TtyDevice.h"

#include <QSocketNotifier>
#include <buslink/SerialComm.h>
#include <memory>

namespace buslink {

class TermiosSerialComm final : public SerialComm
{
    Q_OBJECT
public:
    TermiosSerialComm();
    ~TermiosSerialComm() override;

    int commPort() const override { return m_port; }
    bool setCommPort(int port) override;
    QString settings() const override { return m_settings; }
    bool setSettings(const QString &text) override;
    std::optional<bool> portOpen() override { return m_fd >= 0; }
    bool setPortOpen(bool open) override;
    int handshaking() const override;
    bool setHandshaking(int mode) override;
    bool setDTREnable(bool on) override;
    bool setRTSEnable(bool on) override;
    bool rtsEnable() const override;
    bool dtrEnable() const override;
    bool setInputMode(int mode) override;
    bool setInputLen(int len) override;
    bool setRThreshold(int count) override;
    bool setSThreshold(int count) override;
    bool setOutBufferSize(int size) override;
    bool setInBufferSize(int size) override;
    std::optional<int> inBufferCount() override;
    bool setInBufferCount(int count) override;
    std::optional<int> outBufferCount() override;
    std::optional<QByteArray> input() override;
    qsizetype read(char *data, qsizetype max) override;
    bool output(const QByteArray &data) override;
    int commID() const override { return m_fd; }
    int commEvent() const override { return m_event; }

private:
    bool open();
    void close();
    void onReadable();
    void onWritable();
    void checkLineEvents();
    void raise(int event);
    void hangUp(const QString &why);
    void reportGone();
    // Reads the device again once a receive limit that stopped it leaves room.
    void resumeReading();
    qsizetype held() const { return m_in.size() - m_inPos; }
    void clearInput()
    {
        m_in.resize(0); // keeps the buffer for the next read
        m_inPos = 0;
    }

    int m_fd = -1;
    linux_tty::ExclusiveTty m_claim; // m_fd and what opening it took
    QString m_device;
    linux_tty::SavedTermios m_saved{};
    bool m_restore = false;
    std::unique_ptr<QSocketNotifier> m_readNotifier;
    std::unique_ptr<QSocketNotifier> m_writeNotifier;
    int m_port = 1;
    QString m_settings = QStringLiteral("9600,N,8,1");
    int m_handshaking = 0;
    bool m_dtr = false;
    bool m_rts = false;
    int m_inputLen = 0;
    int m_rThreshold = 0;
    int m_event = 0;
    // Received and not yet read; the next read starts at m_inPos.
    QByteArray m_in;
    qsizetype m_inPos = 0;
    // Output the device did not take at once, written as it drains.
    QByteArray m_out;
    std::optional<linux_tty::LineCounters> m_counters;
};

} // namespace buslink

#pragma once

// The real serial port: QSerialPort on a device of the serial device map. It reads everything the
// device delivers into its own receive buffer and raises one receive event per character, watches
// the kernel's error counters for line events, and closes the device at its first hang-up instead
// of letting QSerialPort spin on a dead descriptor.

#include "LineCounters.h"

#include <QSerialPort>
#include <buslink/SerialComm.h>

namespace buslink {

class QtSerialComm final : public SerialComm
{
    Q_OBJECT
public:
    QtSerialComm();
    ~QtSerialComm() override;

    int commPort() const override { return m_port; }
    bool setCommPort(int port) override;
    QString settings() const override { return m_settings; }
    bool setSettings(const QString &text) override;
    std::optional<bool> portOpen() override { return m_serial.isOpen(); }
    bool setPortOpen(bool open) override;
    int handshaking() const override;
    bool setHandshaking(int mode) override;
    bool setDTREnable(bool on) override;
    bool setRTSEnable(bool on) override;
    bool rtsEnable() const override { return m_rts; }
    bool dtrEnable() const override { return m_dtr; }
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
    bool output(const QByteArray &data) override;
    int commID() const override { return m_serial.isOpen() ? int(m_serial.handle()) : -1; }
    int commEvent() const override { return m_event; }

private:
    bool applySettings(const QString &text);
    bool applyHandshaking(int mode);
    void onReadyRead();
    void onError(QSerialPort::SerialPortError error);
    void checkLineEvents();
    void raise(int event);
    void hangUp(const QString &why);
    void reportGone();
    void clearInput()
    {
        m_in.clear();
        m_inPos = 0;
    }

    QSerialPort m_serial;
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
    std::optional<linux_tty::LineCounters> m_counters;
    bool m_closing = false;
};

} // namespace buslink

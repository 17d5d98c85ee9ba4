#pragma once

// A serial port for what a pseudo-terminal cannot do: line events, output that never drains, a
// port that stops answering or throws. Installed for one test through FakeSerialComm::Install.

#include <QList>
#include <QPointer>
#include <buslink/SerialComm.h>

namespace testsupport {

class FakeSerialComm final : public buslink::SerialComm
{
    Q_OBJECT
public:
    // Makes every serial port created while it lives a fake; the newest is current().
    class Install
    {
    public:
        Install();
        ~Install();
    };
    static FakeSerialComm *current();
    static int created();
    // Ports created from now on refuse to open (a device that is not there).
    static void setNewPortsFailToOpen(bool on);

    FakeSerialComm();
    ~FakeSerialComm() override;

    // What the test drives.
    void receive(const QByteArray &bytes); // one receive event per character
    void raiseEvent(int code);
    void setUnsent(int count) { m_unsent = count; }
    void setAnswering(bool on) { m_answering = on; }
    void setThrowOnInput(bool on) { m_throwOnInput = on; }
    void setOpenFails(bool on) { m_openFails = on; }
    QByteArray written() const { return m_written; }
    int openCount() const { return m_opens; }

    int commPort() const override { return m_port; }
    bool setCommPort(int port) override;
    QString settings() const override { return m_answering ? m_settings : QString(); }
    bool setSettings(const QString &text) override;
    std::optional<bool> portOpen() override;
    bool setPortOpen(bool open) override;
    int handshaking() const override { return m_handshaking; }
    bool setHandshaking(int mode) override;
    bool setDTREnable(bool on) override
    {
        return answer([&] { m_dtr = on; });
    }
    bool setRTSEnable(bool on) override
    {
        return answer([&] { m_rts = on; });
    }
    bool rtsEnable() const override { return m_rts; }
    bool dtrEnable() const override { return m_dtr; }
    bool setInputMode(int) override
    {
        return answer([] {});
    }
    bool setInputLen(int len) override
    {
        return answer([&] { m_inputLen = len; });
    }
    bool setRThreshold(int) override
    {
        return answer([] {});
    }
    bool setSThreshold(int) override
    {
        return answer([] {});
    }
    bool setOutBufferSize(int) override
    {
        return answer([] {});
    }
    std::optional<int> inBufferCount() override;
    bool setInBufferCount(int count) override;
    std::optional<int> outBufferCount() override;
    std::optional<QByteArray> input() override;
    bool output(const QByteArray &data) override;
    int commID() const override { return -1; }
    int commEvent() const override { return m_event; }

private:
    template <typename F> bool answer(F f)
    {
        if (!m_answering) return fail(DeviceFailed);
        f();
        clearError();
        return true;
    }

    int m_port = 1;
    QString m_settings = QStringLiteral("9600,N,8,1");
    int m_handshaking = 0;
    bool m_dtr = false;
    bool m_rts = false;
    int m_inputLen = 0;
    bool m_open = false;
    bool m_answering = true;
    bool m_throwOnInput = false;
    bool m_openFails = false;
    int m_unsent = 0;
    int m_event = 0;
    int m_opens = 0;
    QByteArray m_in;
    QByteArray m_written;
};

} // namespace testsupport

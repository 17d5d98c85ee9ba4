#pragma once

// The serial port facility of a bus object (and of the flash terminal): a port chosen by number,
// a settings text, one character per read and one receive event per character placed in the receive
// buffer. Every operation may fail; it then returns false (or nothing) and error() says why.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <buslink/buslink_global.h>
#include <memory>
#include <optional>

namespace buslink {

class BUSLINK_EXPORT SerialComm : public QObject
{
    Q_OBJECT
public:
    // Error codes as the facility reports them; callers tell some of them apart.
    enum Error : int32_t {
        NoError = 0,
        InvalidPropertyValue = 380,
        InvalidPortNumber = 8002, // no such port, or not a usable serial device
        PortAlreadyOpen = 8005,
        PortInUse = 8010,        // held by another program
        PermissionDenied = 8011, // the device exists but this user may not open it
        PortNotOpen = 8012,
        SettingsRefused = 8015, // the device will not take these line settings
        DeviceFailed = 8020,    // read, write or control request failed (device gone)
    };
    Q_ENUM(Error)

    // Event codes of CommEvent().
    enum Event : int32_t {
        EvSend = 1,
        EvReceive = 2,
        EvCts = 3,
        EvDsr = 4,
        EvCd = 5,
        EvRing = 6,
        EvEof = 7,
        EvBreak = 1001,
        EvFrame = 1004,
        EvOverrun = 1006,
        EvRxOver = 1008,
        EvRxParity = 1009,
        EvTxFull = 1010,
        EvDcb = 1011, // the device failed while open (hang-up, adapter pulled); the port is closed
    };
    Q_ENUM(Event)

    explicit SerialComm(QObject *parent = nullptr) : QObject(parent) {}
    ~SerialComm() override = default;

    // Creates a serial port named name (the real one; tests can put another in its place).
    static std::unique_ptr<SerialComm> create(const QString &name, QObject *host);

    virtual int commPort() const = 0;
    virtual bool setCommPort(int port) = 0; // only while closed
    virtual QString settings() const = 0;
    virtual bool setSettings(const QString &text) = 0;
    virtual std::optional<bool> portOpen() = 0; // nothing when the port does not answer
    virtual bool setPortOpen(bool open) = 0;
    virtual int handshaking() const = 0;
    virtual bool setHandshaking(int mode) = 0;
    virtual bool setDTREnable(bool on) = 0;
    virtual bool setRTSEnable(bool on) = 0;
    virtual bool rtsEnable() const = 0;
    virtual bool dtrEnable() const = 0;
    virtual bool setInputMode(int mode) = 0;
    virtual bool setInputLen(int len) = 0;
    virtual bool setRThreshold(int count) = 0;
    virtual bool setSThreshold(int count) = 0;
    virtual bool setOutBufferSize(int size) = 0;
    // At most this many received characters are held unread (0: no limit). A port that holds
    // that many stops reading the device, so the device's own flow control, or the kernel's,
    // holds back the rest instead of the program's memory.
    virtual bool setInBufferSize(int size)
    {
        clearError();
        if (size < 0) return fail(InvalidPropertyValue);
        m_inBufferSize = size;
        return true;
    }
    int inBufferSize() const { return m_inBufferSize; }
    virtual std::optional<int> inBufferCount() = 0;
    virtual bool setInBufferCount(int count) = 0; // 0 discards what was received
    virtual std::optional<int> outBufferCount() = 0;
    virtual std::optional<QByteArray> input() = 0; // at most InputLen characters, or empty
    // Takes at most max received characters into data, whatever InputLen says: their count, or -1
    // when the port does not answer. The default reads through input().
    virtual qsizetype read(char *data, qsizetype max);
    virtual bool output(const QByteArray &data) = 0;
    virtual int commID() const = 0; // the open device's descriptor, -1 when closed
    virtual int commEvent() const = 0;

    Error error() const { return m_error; }
    QString errorString() const { return m_errorString; }
    // The text a user is shown for an error code (permission errors name the usual cure).
    static QString describe(Error code, const QString &detail = QString());

Q_SIGNALS:
    void OnComm();

protected:
    bool fail(Error code, const QString &detail = QString());
    // The same with a sentence of its own in place of the code's text.
    bool failSaying(Error code, const QString &sentence);
    void clearError()
    {
        m_error = NoError;
        m_errorString.clear();
    }

    int m_inBufferSize = 0;

private:
    Error m_error = NoError;
    QString m_errorString;
};

} // namespace buslink

/*
 * Gives a program one Qt object whose settings, exchanges and results live behind the private
 * pointer d. Protocol, terminators, timeout and link settings shape the exchanges; Send and
 * Receive work over the link in force, serial or socket, and their outcome is read back from
 * LastError, the last sent and received bytes and the item calls. Background reads report through
 * the signals instead. A handler may destroy the object while an operation runs events, so a
 * caller that goes on using it afterwards needs a guard such as QPointer.
 */
#pragma once

// One link to one TQV318: a serial port or a socket, the Zelbus protocol over it, and the last
// response taken apart into labelled items. Failures are reported through LastError(), never
// thrown; the only calls that fail are the line-setting puts with an index outside 0 to 13.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVariant>
#include <buslink/buslink_global.h>
#include <buslink/enums.h>
#include <memory>
#include <optional>

namespace buslink {

// Declared only, so that users of this header need not include the links and the receive engine
// that the private half holds by value.
class clsZelbusControlPrivate;

// The property types carry their buslink:: prefix because moc records them as text and the
// meta-object system looks them up by that full name.
class BUSLINK_EXPORT clsZelbusControl : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool ReceiveInProgress READ ReceiveInProgress)
    Q_PROPERTY(buslink::pcTypes Protocol READ Protocol WRITE setProtocol)
    Q_PROPERTY(int32_t LastTransactionTime READ LastTransactionTime)
    Q_PROPERTY(QString LastErrorDescription READ LastErrorDescription)
    Q_PROPERTY(bool PortOpen READ PortOpen WRITE setPortOpen)
    Q_PROPERTY(QString Tag READ Tag WRITE setTag)
    Q_PROPERTY(buslink::erTypes LastError READ LastError WRITE setLastError)
    Q_PROPERTY(buslink::ecTypes EchoRemoval READ EchoRemoval WRITE setEchoRemoval)
    Q_PROPERTY(int32_t Timeout READ Timeout WRITE setTimeout)
    Q_PROPERTY(buslink::comTypes CommPort READ CommPort WRITE setCommPort)
    Q_PROPERTY(buslink::hsTypes Handshaking READ Handshaking WRITE setHandshaking)
    Q_PROPERTY(bool StripQuotes READ StripQuotes WRITE setStripQuotes)
    Q_PROPERTY(QString Settings READ Settings WRITE setSettings)
    Q_PROPERTY(buslink::bdTypes BaudRate READ BaudRate WRITE setBaudRate)
    Q_PROPERTY(buslink::paTypes Parity READ Parity WRITE setParity)
    Q_PROPERTY(buslink::dbTypes DataBits READ DataBits WRITE setDataBits)
    Q_PROPERTY(buslink::sbTypes StopBits READ StopBits WRITE setStopBits)
    Q_PROPERTY(QByteArray MaskCharacters READ MaskCharacters WRITE setMaskCharacters)
    Q_PROPERTY(QByteArray RxTermination READ RxTermination WRITE setRxTermination)
    Q_PROPERTY(QByteArray TxTermination READ TxTermination WRITE setTxTermination)
    Q_PROPERTY(int32_t HrTimer READ HrTimer)
    Q_PROPERTY(QByteArray ZelBusLastSent READ ZelBusLastSent)
    Q_PROPERTY(QByteArray ZelBusLastReceived READ ZelBusLastReceived)
    Q_PROPERTY(QVariant ZelbusLabels READ ZelbusLabels)
    Q_PROPERTY(QVariant ZelbusValues READ ZelbusValues)
    Q_PROPERTY(QString Version READ Version)
    Q_PROPERTY(buslink::portTypes PortType READ PortType WRITE setPortType)
    Q_PROPERTY(buslink::SProtocol SktProtocol READ SktProtocol WRITE setSktProtocol)
    Q_PROPERTY(QString RemoteHost READ RemoteHost WRITE setRemoteHost)
    Q_PROPERTY(int16_t RemotePort READ RemotePort WRITE setRemotePort)
    Q_PROPERTY(int16_t ConnectTimeout READ ConnectTimeout WRITE setConnectTimeout)
    Q_PROPERTY(bool SerialStreamOpen READ SerialStreamOpen)

public:
    explicit clsZelbusControl(QObject *parent = nullptr);
    // Defined out of line, because unique_ptr can delete the private half only where that class is
    // complete.
    ~clsZelbusControl() override;

    clsZelbusControl(const clsZelbusControl &) = delete;
    clsZelbusControl &operator=(const clsZelbusControl &) = delete;

    // Reading and sending (the optional arguments replace EchoRemoval, RxTermination and Timeout,
    // or TxTermination, for the one call).
    QByteArray Receive(const std::optional<QVariant> &WithEcho = std::nullopt,
                       const std::optional<QVariant> &RcvTerm = std::nullopt,
                       const std::optional<QVariant> &Tout = std::nullopt);
    // The private half has room for one set of waiting arguments and one startPending flag, not a
    // queue. An argument left out (nullopt) stays distinct from an empty QVariant passed on
    // purpose.
    void ReceiveAsEvent(const std::optional<QVariant> &WithEcho = std::nullopt,
                        const std::optional<QVariant> &RcvTerm = std::nullopt,
                        const std::optional<QVariant> &Tout = std::nullopt);
    Q_INVOKABLE void CommsThreadStart();
    bool ReceiveInProgress() const;
    void Send(const QByteArray &StringToSend, zbTypes zelbusblocktype = zb_COMMAND,
              const std::optional<QVariant> &SndTerm = std::nullopt,
              bool AsZelbusCmdEventAckNak = false);
    Q_INVOKABLE QVariant StripMaskCharacters(const QByteArray &chars) const;
    Q_INVOKABLE QByteArray GetZelbusItem(const QByteArray &ItemLabel, int16_t Occurance = 1) const;
    Q_INVOKABLE void ClearZelbusResponse();
    // The receive engine learns of an abort by asking for the abortPending flag, so a read ends at
    // such a check.
    Q_INVOKABLE void AbortRead();
    Q_INVOKABLE void Sleep(int32_t Dly);

    pcTypes Protocol() const;
    void setProtocol(pcTypes value);
    // In milliseconds, as the receive engine reports it; 0 until the first report.
    int32_t LastTransactionTime() const;
    QString LastErrorDescription();
    erTypes LastError();
    void setLastError(erTypes value);
    QString Tag() const;
    void setTag(const QString &value);
    ecTypes EchoRemoval() const;
    void setEchoRemoval(ecTypes value);
    int32_t Timeout() const;
    void setTimeout(int32_t value);
    bool StripQuotes() const;
    void setStripQuotes(bool value);
    QByteArray MaskCharacters() const;
    void setMaskCharacters(const QByteArray &value);
    QByteArray RxTermination() const;
    // The stored value, a carriage return at first, counts only outside pc_Zelbus: under that
    // protocol a read ends at ETX whatever is set here.
    void setRxTermination(const QByteArray &value);
    QByteArray TxTermination() const;
    void setTxTermination(const QByteArray &value);
    int32_t HrTimer() const;
    QString Version() const;

    // Serial transport.
    bool PortOpen();
    void setPortOpen(bool value);
    comTypes CommPort() const;
    void setCommPort(comTypes value);
    hsTypes Handshaking() const;
    void setHandshaking(hsTypes value);
    Q_INVOKABLE void ClearBuffers();
    Q_INVOKABLE bool IsPortAvailable(int16_t p) const;
    // The text form of the four line settings below. The initial "9600,N,8,1" corresponds to
    // bd_9600, pa_None, db_8 and sb_1, that is, to the indices 6, 2, 4 and 0.
    QString Settings() const;
    void setSettings(const QString &value);
    bdTypes BaudRate() const;
    void setBaudRate(bdTypes value); // throws std::out_of_range outside 0 to 13
    paTypes Parity() const;
    void setParity(paTypes value);
    dbTypes DataBits() const;
    void setDataBits(dbTypes value);
    sbTypes StopBits() const;
    void setStopBits(sbTypes value);

    // The last exchange.
    QByteArray ZelBusLastSent() const;
    QByteArray ZelBusLastReceived() const;
    // Answers with the list of the parsed response, or with a separate value held in its place;
    // before the first exchange that value is an empty QVariant.
    QVariant ZelbusLabels() const;
    QVariant ZelbusValues() const;

    // Socket transport.
    portTypes PortType() const;
    void setPortType(portTypes value);
    SProtocol SktProtocol() const;
    void setSktProtocol(SProtocol value);
    QString RemoteHost() const;
    void setRemoteHost(const QString &value);
    // Signed 16 bits end at 32767, so a higher port number has to travel as its bit pattern: 40000
    // becomes -25536.
    int16_t RemotePort() const;
    void setRemotePort(int16_t value);
    int16_t ConnectTimeout() const;
    void setConnectTimeout(int16_t value);

    // Raw access to the open transport.
    bool SerialStreamOpen();
    QVariant SerialStreamInput();
    void setSerialStreamOutput(const QByteArray &value);

Q_SIGNALS:
    // Raised by background reads; a handler may assign Error, which is the object's LastError.
    void OnReceive(QByteArray Data, buslink::erTypes &Error);
    void OnZelbusCmdAckNak(QByteArray Data, buslink::erTypes &Error);

private:
    friend class clsZelbusControlPrivate;
    std::unique_ptr<clsZelbusControlPrivate> d;
};

} // namespace buslink

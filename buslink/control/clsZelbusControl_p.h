#pragma once

// State and internal operations of one bus object: the façade's own fields, the links it chooses
// between (the one in force is transport()), and its receive engine. The links own their devices
// and the engine its ring; this class only keeps what the object's members report.

#include "protocol/ReceiveEngine.h"
#include "protocol/ResponseParser.h"
#include "protocol/ZelbusFrame.h"
#include "transport/LineIndices.h"
#include "transport/Transport.h"
#include "wait/Clock.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>
#include <QVariantList>
#include <array>
#include <buslink/clsZelbusControl.h>
#include <memory>
#include <vector>

Q_DECLARE_LOGGING_CATEGORY(lcBusTransport)
Q_DECLARE_LOGGING_CATEGORY(lcBusProtocol)

namespace buslink {

class SerialLink;
class SocketLink;

class clsZelbusControlPrivate final : public ReceiveEngine::Owner
{
public:
    explicit clsZelbusControlPrivate(clsZelbusControl *q);
    ~clsZelbusControlPrivate();

    clsZelbusControl *const q;

    // --- fields of the object ----------------------------------------------------------------
    QObject host;                 // carries both links on the object's thread
    SerialLink *serial = nullptr; // both owned by the host
    SocketLink *Winsock1 = nullptr;
    LineIndices line; // BaudRate, Parity, DataBits and StopBits
    erTypes lastError = er_NONE;
    pcTypes protocol = pc_Zelbus;
    comTypes commPort = com_1;
    ecTypes echoRemoval = ec_AUTO_STRIP;
    QString settingsText = QStringLiteral("9600,N,8,1");
    QByteArray rxTermination = "\r";
    QByteArray txTermination = "\r";
    int32_t timeout = 1000;
    QByteArray lastSent;
    QByteArray lastReceived;
    bool receiveInProgress = false;
    int32_t lastTransactionTime = 0;
    QByteArray maskCharacters;
    portTypes portType = UART;
    SProtocol sktProtocol = TCP;
    QString remoteHost;
    int16_t remotePort = 0;
    int16_t connectTimeout = 1000;
    bool stripQuotes = false;
    QString tag;
    bool abortPending = false;
    bool portFaulted = false;
    bool terminatingNow = false;

    static QString errorText(erTypes code);
    static int32_t now() { return clock().now(); } // the millisecond clock HrTimer reads

    // --- the links: choice, open and close, port recovery (SerialMembers, SocketMembers) -------
    void attachSerialPort();
    void detachSerialPort();
    void parseSettings();
    void composeSettings();
    static bool probe(int port);
    void applySettings(const QString &text);
    void serialOpen();
    void serialClose();
    void socketOpen();
    void socketClose();
    void portReinit();
    void portRecovery();

    // The transport that PortType selects; nothing for a type that has none.
    Transport *transport() const;
    void onLineEvent(Transport::LineEvent event);
    bool wantsDtr() const { return protocol == pc_Zelbus || protocol == pc_MasterSlave; }

    // The stream members and the transport read and write that wrap them with port recovery.
    bool serialStreamOpen();
    QByteArray serialStreamInput(bool *failed = nullptr);
    void serialStreamOutput(const QByteArray &text, bool *failed = nullptr);
    void transportWrite(const QByteArray &text);
    void writeFault();
    // The socket's connection has gone under a write: a port fault, so the next call connects.
    void connectionLost(bool *failed);
    bool recovering = false;

    // --- exchanges: send, receive, items, background reads (SendMembers, ReceiveMembers, ...) ---
    zbTypes lastBlockType = zb_COMMAND;
    QByteArray lastPlainSent;

    QByteArray rawResponse;
    bool receiveBusy = false;

    ZelbusResponse response; // what GetZelbusItem answers from
    // What ZelbusLabels and ZelbusValues answer when it is not the lists of response.
    std::optional<QVariant> itemLabels = QVariant();
    std::optional<QVariant> itemValues = QVariant();

    std::optional<QVariant> pendingWithEcho = QVariant();
    std::optional<QVariant> pendingRcvTerm = QVariant();
    std::optional<QVariant> pendingTout = QVariant();
    bool startPending = false;
    QTimer *startTimer = nullptr; // on the host, made at the first start

    // Every operation that can run events may return with the object destroyed by a handler; the
    // callers check a guard taken before the call and touch nothing once it is gone.
    void send(const QByteArray &text, zbTypes type, const std::optional<QVariant> &sndTerm,
              bool ackAsEvent);
    QByteArray readResponse(const std::optional<QVariant> &withEcho,
                            const std::optional<QVariant> &rcvTerm,
                            const std::optional<QVariant> &tout, bool *refused);
    QByteArray readZelbusFrame();
    // A read of the engine with the object's settings in force; LastError holds its outcome.
    QByteArray readFrame(int count, bool reply = false);
    // The RxTermination in force: ETX under Zelbus whatever was stored.
    QByteArray termination() const
    {
        static const QByteArray etx(1, zelbus::Etx); // shared, not made anew for every read
        return protocol == pc_Zelbus ? etx : rxTermination;
    }
    // Takes the content (the frame without ETX and check character) apart; returns it.
    QByteArray parseResponse();
    void clearZelbusResponse();
    void emptyResponseLists();
    void scheduleStart();
    void commsThreadStart();

    // A send or read made while a port fault is pending: re-initialises the port; true when it
    // is back and the call may go on, false (with why in lastError) when it is not.
    bool bringPortBack();

    // --- what the receive engine asks of the object (ReceiveEngine::Owner) ---------------------
    QObject *lifetime() override { return q; }
    Transport *link() const override { return transport(); }
    bool linkOpen() override { return serialStreamOpen(); }
    bool portFault() const override { return portFaulted; }
    void readFault() override;
    void linkWorks() override { portFaulted = false; }
    void recoverPort() override { portRecovery(); }
    void dropHeldInput() override;
    bool terminating() const override { return terminatingNow; }
    bool abortRequested() const override { return abortPending; }
    void setError(erTypes code) override { lastError = code; }
    void setTransactionTime(int32_t ms) override { lastTransactionTime = ms; }
    QString lineSettings() const override;

    ReceiveEngine engine{*this}; // the receive ring and what reads leave for later ones
};

} // namespace buslink

#pragma once

// State and internal operations of one bus object: the façade's own fields, its links (the one in
// force is link()) and its receive engine. The links own their devices, the choice between them
// and the ways they are brought back; the engine owns its ring. This class keeps what the
// object's members report: it hears each step of an open, a close or a recovery as a link owner.

#include "protocol/ReceiveEngine.h"
#include "protocol/ResponseParser.h"
#include "protocol/ZelbusFrame.h"
#include "transport/LineIndices.h"
#include "transport/Links.h"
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

class clsZelbusControlPrivate final : public ReceiveEngine::Owner, public Transport::Owner
{
public:
    explicit clsZelbusControlPrivate(clsZelbusControl *q);
    ~clsZelbusControlPrivate();

    clsZelbusControl *const q;

    // --- fields of the object ----------------------------------------------------------------
    QObject host; // carries the links on the object's thread
    Links links{&host};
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
    bool stripQuotes = false;
    QString tag;
    bool abortPending = false;
    bool portFaulted = false;
    bool terminatingNow = false;

    static QString errorText(erTypes code);
    static int32_t now() { return clock().now(); } // the millisecond clock HrTimer reads

    // --- the serial line's settings, what the links' steps mean for LastError (SerialMembers) ---
    void parseSettings();
    void composeSettings();
    void applySettings(const QString &text);
    void portReinit();
    void portRecovery();
    void onLineEvent(Transport::LineEvent event);

    // What each step of the link's open, close, re-initialisation or recovery leaves for the
    // object's members and handlers to see (Transport::Owner).
    void unavailable() override { lastError = er_PORT_UNAVAILABLE; }
    void freshInput() override;
    void connecting() override;
    void opened(bool open) override { lastError = open ? er_NONE : er_PORT_UNAVAILABLE; }
    void lineTaken() override { parseSettings(); }
    void closed() override { lastError = er_NONE; }
    // A link that does not answer is a port fault.
    bool linkOpen(Transport &link) override;
    bool givingUp() override { return terminatingNow; }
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
    Transport *link() const override { return links.inForce(); }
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

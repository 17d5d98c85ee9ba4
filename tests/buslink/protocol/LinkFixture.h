#pragma once

// A bus object open on COM1, a pseudo-terminal whose master side the test drives as the instrument.

#include "Instrument.h"
#include "ReplyFrame.h"

#include <QTest>
#include <QTimer>
#include <buslink/clsZelbusControl.h>

struct LinkFixture
{
    testsupport::PortMap map;
    testsupport::PtyPeer peer{map, 1};
    Instrument instrument{peer};
    buslink::clsZelbusControl bus;

    LinkFixture() { bus.setPortOpen(true); }
    bool ready() { return peer.isValid() && bus.PortOpen() && bus.LastError() == buslink::er_NONE; }
};

using testsupport::replyFrame;

const QByteArray Ack(1, '\x06');
const QByteArray Nak(1, '\x15');

// Items as the object lists them.
inline QVariant itemList(std::initializer_list<const char *> items)
{
    QVariantList out;
    for (const char *s : items)
        out.append(QByteArray(s));
    return out;
}
inline QVariant emptiedList()
{
    return QVariantList{QVariant()};
}

// Lets everything queued so far on this thread run, deferred starts included: a zero timer queued
// now fires after them.
inline bool runQueued()
{
    bool reached = false;
    QTimer::singleShot(0, [&reached] { reached = true; });
    return QTest::qWaitFor([&reached] { return reached; }, 5000);
}

#pragma once

#include "LineSettings.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <optional>

namespace tqvsim {

// The simulator's end of the line: a pseudo-terminal or a socket.
class Link : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Opens the link; on failure returns false with a reason.
    virtual bool plug(QString *error) = 0;
    // Closes it as a pulled cable would; plug() opens it again.
    virtual void unplug() = 0;
    virtual bool plugged() const = 0;
    virtual void write(const QByteArray &bytes) = 0;
    // Bytes written that the other end has not taken yet.
    virtual qsizetype queued() const { return 0; }
    // Line settings the client has set, where the link can read them.
    virtual std::optional<LineSettings> clientSettings() const { return std::nullopt; }
    // Whether data bits and parity in clientSettings() are the client's own.
    virtual bool framingKnown() const { return false; }
    // One line for humans and scripts, e.g. "COM1 -> /dev/pts/7".
    virtual QString description() const = 0;

signals:
    void received(const QByteArray &bytes);
    // A client opened (true) or closed (false) its end, where the link can tell.
    void clientPresence(bool present);
};

} // namespace tqvsim

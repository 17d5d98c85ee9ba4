#include "BoundedTcpServer.h"

#include <QLoggingCategory>
#include <QTcpSocket>
#include <unistd.h>

Q_DECLARE_LOGGING_CATEGORY(lcWeb)

namespace remotepanel::web {

BoundedTcpServer::BoundedTcpServer(Limits limits, QObject *parent)
    : QTcpServer(parent), m_limits(limits)
{
}

void BoundedTcpServer::incomingConnection(qintptr descriptor)
{
    if (m_open >= m_limits.connections) {
        ::close(int(descriptor));
        qCInfo(lcWeb, "connection refused: %d open already", m_open);
        return;
    }
    auto *socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    socket->setReadBufferSize(m_limits.readBuffer);
    ++m_open;
    connect(socket, &QObject::destroyed, this, [this] { --m_open; });
    addPendingConnection(socket);
}

} // namespace remotepanel::web

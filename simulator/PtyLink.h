#pragma once

#include "Link.h"

#include <QSocketNotifier>
#include <memory>

namespace tqvsim {

// A pseudo-terminal whose slave is registered as COM<n> in the serial device map, for as long
// as this process lives.
class PtyLink : public Link
{
    Q_OBJECT
public:
    PtyLink(int port, const QString &mapFolder, const LineSettings &initial,
            QObject *parent = nullptr);
    ~PtyLink() override;

    bool plug(QString *error) override;
    void unplug() override;
    bool plugged() const override { return m_master >= 0; }
    void write(const QByteArray &bytes) override;
    qsizetype queued() const override { return m_pending.size(); }
    std::optional<LineSettings> clientSettings() const override;
    QString description() const override;

    QString slavePath() const { return m_slavePath; }

private:
    void onReadable();
    void onWritable();
    void onOpenCloseEvents();
    void closeFds();

    int m_port;
    QString m_folder;
    LineSettings m_initial;
    int m_master = -1;
    // Held open so the master sees no hang-up when the client closes, and so the settings
    // the client made stay readable.
    int m_slave = -1;
    QString m_slavePath;
    // What the map entry points at: a path that exists only while we hold m_slave.
    QString m_entryTarget;
    static constexpr int HeldDescriptorFloor = 200;
    bool m_registered = false;
    QByteArray m_pending;
    // Opens and closes of the slave by clients, seen through inotify on its device node.
    int m_inotify = -1;
    int m_clients = 0;
    std::unique_ptr<QSocketNotifier> m_inotifyNotifier;
    std::unique_ptr<QSocketNotifier> m_readNotifier;
    std::unique_ptr<QSocketNotifier> m_writeNotifier;
};

} // namespace tqvsim

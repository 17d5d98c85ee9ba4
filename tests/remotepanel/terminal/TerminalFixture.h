#pragma once

// Fixtures for the flash update terminal: a settings home, an answerer for the modal dialogs
// the terminal opens, steps run from a timer (the terminal's waits and the probe's loop never
// return to a test until they end), and a loader played by the test on a pseudo-terminal.

#include "PtyPeer.h"
#include "SharedValues.h"
#include "StoredSettings.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QMessageBox>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <deque>
#include <functional>

namespace terminaltest {

struct Home
{
    explicit Home(int port = 1)
    {
        // Qt's own settings (the file dialog's state, written when a dialog goes) take their
        // folder from the environment once per process: held to the sandbox's, they never
        // recreate the folder of a Home removed since.
        static const bool pinned = [] {
            const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
            if (config.isEmpty()) return false;
            QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config);
            QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config);
            return true;
        }();
        Q_UNUSED(pinned);
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path()));
        shared() = SharedValues{};
        StoredSettings::SaveSetting(StoredSettings::SettingsApp, StoredSettings::SettingsSection,
                                    QStringLiteral("Port"), QString::number(port));
    }
    ~Home() { qunsetenv("XDG_CONFIG_HOME"); }
    QString file(const QString &name, const QByteArray &content) const
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        if (f.open(QIODevice::WriteOnly)) f.write(content);
        return path;
    }
    QTemporaryDir dir;
};

// Answers every modal dialog as it comes up: message boxes are noted and closed with their
// first button, file dialogs take the next queued answer (a path, or an empty one to cancel).
class Dialogs : public QObject
{
public:
    struct Message
    {
        QString text;
        QMessageBox::Icon icon;
        QMessageBox::StandardButtons buttons;
        QString title;
        Qt::TextFormat format;
    };

    Dialogs()
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { answer(); });
        m_timer.start();
    }
    void chooseFile(const QString &path) { m_files.push_back(path); }
    // As a user does it: the path typed into the file name box, then Return.
    void typeFile(const QString &path) { m_files.push_back(TypedMark + path); }
    QList<Message> messages;
    int fileDialogs = 0;
    QString fileDialogTitle;
    QString fileDialogFolder;
    QStringList fileDialogFilters;
    QStringList foldersListed; // by the file dialogs, as they finished reading them

private:
    void answer()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            messages.append({box->text(), box->icon(), box->standardButtons(), box->windowTitle(),
                             box->textFormat()});
            box->button(QMessageBox::Ok) ? box->button(QMessageBox::Ok)->click() : box->reject();
        } else if (auto *dialog = qobject_cast<QFileDialog *>(modal)) {
            ++fileDialogs;
            fileDialogTitle = dialog->windowTitle();
            fileDialogFolder = dialog->directory().absolutePath();
            fileDialogFilters = dialog->nameFilters();
            const QString path = m_files.empty() ? QString() : m_files.front();
            if (!m_files.empty()) m_files.pop_front();
            if (auto *model = dialog->findChild<QFileSystemModel *>())
                QObject::connect(model, &QFileSystemModel::directoryLoaded, this,
                                 [this](const QString &folder) { foldersListed << folder; },
                                 Qt::UniqueConnection);
            if (path.startsWith(TypedMark)) {
                auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
                if (!edit) return dialog->reject();
                // The dialog takes over what is typed unless the box has the focus.
                QApplication::setActiveWindow(dialog);
                edit->setFocus();
                QTest::keyClicks(edit, path.mid(TypedMark.size()));
                QTest::keyClick(edit, Qt::Key_Return);
            } else if (path.isEmpty()) {
                dialog->reject();
            } else {
                dialog->selectFile(path);
                // Queued: whatever the dialog opens over itself is answered in turn.
                QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
            }
        }
    }
    inline static const QString TypedMark = QStringLiteral("typed:");
    QTimer m_timer;
    std::deque<QString> m_files;
};

// Steps that run in order from a timer, in whatever event loop is running at the time.
class Script : public QObject
{
public:
    Script()
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { step(); });
    }
    // Waits until `ready` holds, then runs `action` (once).
    Script &at(const QString &what, std::function<bool()> ready, std::function<void()> action = {},
               int limitMs = 20000)
    {
        m_steps.push_back({what, std::move(ready), std::move(action), limitMs});
        return *this;
    }
    void start()
    {
        m_clock.start();
        m_timer.start();
    }
    bool done() const { return m_steps.empty() || !m_failure.isEmpty(); }
    QString failure() const { return m_failure; }

private:
    struct Step
    {
        QString what;
        std::function<bool()> ready;
        std::function<void()> action;
        int limitMs;
    };
    void step()
    {
        if (m_running || done()) return;
        Step &s = m_steps.front();
        if (!s.ready()) {
            if (m_clock.elapsed() > s.limitMs) {
                m_failure = QStringLiteral("stuck waiting for: ") + s.what;
                m_timer.stop();
            }
            return;
        }
        const Step current = std::move(s);
        m_steps.pop_front();
        m_clock.start();
        // The action may itself wait (a click that sends a file); the next step waits for it.
        m_running = true;
        if (current.action) current.action();
        m_running = false;
    }
    std::deque<Step> m_steps;
    QTimer m_timer;
    QElapsedTimer m_clock;
    QString m_failure;
    bool m_running = false;
};

// A loader played on the master side of a pseudo-terminal registered as COM1: what arrives,
// with the baud rate the terminal had set when it was read, and a "." for every line that
// ends with a carriage return, while acknowledging.
class PeerLoader : public QObject
{
public:
    struct Chunk
    {
        QByteArray bytes;
        int baud;
    };
    PeerLoader() : peer(map, 1)
    {
        QObject::connect(&peer, &testsupport::PtyPeer::received, [this](const QByteArray &b) {
            chunks.append({b, peer.lineSettings().baud});
            all += b;
            // As the loader does it: an escape drops the line, and the carriage return after it
            // is no line.
            for (char c : b) {
                if (c == '\x1b') {
                    line.clear();
                    escaped = true;
                } else if (c == '\r') {
                    if (!escaped && !line.isEmpty()) {
                        ++lines;
                        if (acknowledging) peer.write(".");
                    }
                    line.clear();
                    escaped = false;
                } else if (c == '<' || c == '>') {
                    // a wake-up character is no part of a line
                } else {
                    line += c;
                    escaped = false;
                }
            }
        });
    }
    // Baud rate each byte was read at, in order.
    QList<QPair<char, int>> bytes() const
    {
        QList<QPair<char, int>> out;
        for (const Chunk &c : chunks)
            for (char b : c.bytes)
                out.append({b, c.baud});
        return out;
    }
    void forget()
    {
        chunks.clear();
        all.clear();
        lines = 0;
    }
    testsupport::PortMap map;
    testsupport::PtyPeer peer;
    QList<Chunk> chunks;
    QByteArray all;
    QByteArray line;
    bool escaped = false;
    int lines = 0;
    bool acknowledging = true;
};

} // namespace terminaltest

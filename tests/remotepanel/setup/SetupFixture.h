#pragma once

// Helpers for the setup dialog's tests: a private settings home and the message boxes the dialog
// shows, caught and answered as a user would.

#include "SharedValues.h"
#include "StoredSettings.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

// A settings home of its own, and a fresh set of shared values.
struct Home
{
    Home()
    {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path()));
        shared() = SharedValues{};
    }
    ~Home() { qunsetenv("XDG_CONFIG_HOME"); }
    QString stored(const QString &key) const
    {
        return StoredSettings::GetSetting(StoredSettings::SettingsApp,
                                          StoredSettings::SettingsSection, key,
                                          QStringLiteral("(absent)"));
    }
    QTemporaryDir dir;
};

// Answers every message box with its first button and remembers what it said.
class MessageCatcher : public QObject
{
public:
    struct Message
    {
        QMessageBox::Icon icon;
        QString title;
        QString text;
        Qt::TextFormat format;
    };

    MessageCatcher()
    {
        m_timer.setInterval(10);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                auto *box = qobject_cast<QMessageBox *>(w);
                if (!box || !box->isVisible() || box->property("caught").toBool()) continue;
                box->setProperty("caught", true);
                messages.append({box->icon(), box->windowTitle(), box->text(), box->textFormat()});
                box->buttons().first()->click();
            }
        });
        m_timer.start();
    }

    QList<Message> messages;

private:
    QTimer m_timer;
};

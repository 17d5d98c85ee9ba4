#pragma once

// Helpers for the setup dialog's tests: a private settings home and the message boxes the dialog
// shows, caught and answered as a user would.

#include "../PanelTestKit.h"
#include "StoredSettings.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

// A settings home of its own, and the panel's settings in it.
struct Home : paneltest::Home
{
    QString stored(const QString &key) const
    {
        return StoredSettings::GetSetting(StoredSettings::SettingsApp,
                                          StoredSettings::SettingsSection, key,
                                          QStringLiteral("(absent)"));
    }
    void store(const QString &key, const QString &value) const
    {
        StoredSettings::SaveSetting(StoredSettings::SettingsApp, StoredSettings::SettingsSection,
                                    key, value);
    }
};

// Answers every message box with its first button and remembers what it said, from the moment
// it is shown: a box that came up has been counted before anything else runs.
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

    MessageCatcher() { qApp->installEventFilter(this); }
    ~MessageCatcher() override { qApp->removeEventFilter(this); }

    QList<Message> messages;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *box = qobject_cast<QMessageBox *>(watched);
        if (box && event->type() == QEvent::Show && !box->property("caught").toBool()) {
            box->setProperty("caught", true);
            messages.append({box->icon(), box->windowTitle(), box->text(), box->textFormat()});
            QTimer::singleShot(0, box, [box] { box->buttons().first()->click(); });
        }
        return false;
    }
};

// Returns once the events posted so far have run (the dialog's deferred checks among them): a
// box they would show has been shown, and counted, by then.
inline bool settle(QObject *context)
{
    bool ran = false;
    QMetaObject::invokeMethod(context, [&ran] { ran = true; }, Qt::QueuedConnection);
    return QTest::qWaitFor([&ran] { return ran; }, 10000);
}

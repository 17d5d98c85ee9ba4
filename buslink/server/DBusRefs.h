#pragma once

// Owning handles for libdbus's reference-counted message and its error record, so that no path
// through a call, an exception included, can lose a reference or leave an error set.

#include <dbus/dbus.h>
#include <utility>

namespace buslinkd {

class Message
{
public:
    Message() = default;
    // Takes over a reference the caller owns (as dbus_message_new_* give).
    static Message adopt(DBusMessage *m) { return Message(m); }
    // Adds a reference of its own (as for a message a handler is lent).
    static Message ref(DBusMessage *m) { return Message(m ? dbus_message_ref(m) : nullptr); }

    Message(const Message &o) : m_message(o.m_message ? dbus_message_ref(o.m_message) : nullptr) {}
    Message(Message &&o) noexcept : m_message(std::exchange(o.m_message, nullptr)) {}
    Message &operator=(Message o) noexcept
    {
        std::swap(m_message, o.m_message);
        return *this;
    }
    ~Message()
    {
        if (m_message) dbus_message_unref(m_message);
    }

    DBusMessage *get() const { return m_message; }
    explicit operator bool() const { return m_message != nullptr; }

private:
    explicit Message(DBusMessage *m) : m_message(m) {}
    DBusMessage *m_message = nullptr;
};

class Error
{
public:
    Error() { dbus_error_init(&m_error); }
    ~Error() { dbus_error_free(&m_error); }
    Error(const Error &) = delete;
    Error &operator=(const Error &) = delete;

    DBusError *get() { return &m_error; }
    bool isSet() const { return dbus_error_is_set(&m_error); }
    const char *name() const { return m_error.name; }
    const char *message() const { return m_error.message; }

private:
    DBusError m_error;
};

} // namespace buslinkd

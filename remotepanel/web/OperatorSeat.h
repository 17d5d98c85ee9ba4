#pragma once

// Who operates the panel from a browser: at most one client at a time, by id. Taking control
// passes it on at once; leaving frees it. The person at the bench is not a client here: the
// window's keys always work.

namespace remotepanel::web {

class OperatorSeat
{
public:
    static constexpr int Nobody = 0;

    int holder() const { return m_holder; }
    bool holds(int client) const { return client != Nobody && m_holder == client; }

    // Gives control to client; returns who had it (Nobody, or client itself).
    int take(int client)
    {
        const int previous = m_holder;
        m_holder = client;
        return previous;
    }
    // The client gives control up, or went away; true when it had it.
    bool leave(int client)
    {
        if (!holds(client)) return false;
        m_holder = Nobody;
        return true;
    }

private:
    int m_holder = Nobody;
};

} // namespace remotepanel::web

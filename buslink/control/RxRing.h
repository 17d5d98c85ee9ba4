#pragma once

// The receive ring of one link: 1024 cells, 1-based read and write positions that wrap from 1024
// to 1, at most 1023 unread characters. A writer that gets a full ring ahead of its reader drops
// the oldest unread character, so the ring always holds the newest 1023 in order and its count is
// right.

#include <QByteArray>
#include <array>
#include <cstdint>
#include <cstring>

namespace buslink {

class RxRing
{
public:
    static constexpr int Size = 1024;
    static constexpr int Capacity = Size - 1;

    static constexpr int advance(int pos, int by = 1) { return (pos - 1 + by) % Size + 1; }

    int readIndex() const { return m_read; }
    int writeIndex() const { return m_write; }

    int unread() const { return m_write >= m_read ? m_write - m_read : Size + m_write - m_read; }
    bool empty() const { return m_read == m_write; }
    // Characters dropped because the writer overran the reader since construction.
    uint64_t overrun() const { return m_overrun; }

    void append(char c)
    {
        m_cells[m_write - 1] = c;
        m_write = advance(m_write);
        if (m_write == m_read) {
            m_read = advance(m_read);
            ++m_overrun;
        }
    }

    // The character at a 1-based ring position.
    char at(int pos) const { return m_cells[pos - 1]; }

    // The unread characters from the read position up to, not including, pos.
    QByteArray copyTo(int pos) const
    {
        if (pos >= m_read) return QByteArray(m_cells.data() + m_read - 1, pos - m_read);
        // Wrapped: the cells up to the end, then those from the start.
        QByteArray out(Size + pos - m_read, Qt::Uninitialized);
        const int head = Size - m_read + 1;
        std::memcpy(out.data(), m_cells.data() + m_read - 1, size_t(head));
        std::memcpy(out.data() + head, m_cells.data(), size_t(pos - 1));
        return out;
    }

    // Takes the unread characters up to, not including, pos.
    QByteArray takeTo(int pos)
    {
        QByteArray out = copyTo(pos);
        m_read = pos;
        return out;
    }

    QByteArray take(int count) { return takeTo(advance(m_read, count)); }

    void discard() { m_read = m_write; }

private:
    std::array<char, Size> m_cells{};
    int m_read = 1;
    int m_write = 1;
    uint64_t m_overrun = 0;
};

} // namespace buslink

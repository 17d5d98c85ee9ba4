#pragma once

// The receive ring of one link: 1024 cells, 1-based read and write positions that wrap from 1024
// to 1, at most 1023 unread characters. A writer that gets a full ring ahead of its reader drops
// the oldest unread character, so the ring always holds the newest 1023 in order and its count is
// right.

#include <QByteArray>
#include <algorithm>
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

    // Appends n characters as n appends would, without a step per character.
    void append(const char *data, int n)
    {
        if (n >= Size) { // only the newest Capacity survive
            const int skipped = n - Capacity;
            m_overrun += uint64_t(skipped) + uint64_t(unread());
            data += skipped;
            n = Capacity;
            m_write = advance(m_write, skipped % Size);
            m_read = m_write;
        }
        const int dropped = std::max(0, unread() + n - Capacity);
        const int head = std::min(n, Size - m_write + 1);
        std::memcpy(m_cells.data() + m_write - 1, data, size_t(head));
        std::memcpy(m_cells.data(), data + head, size_t(n - head));
        m_write = advance(m_write, n);
        if (dropped > 0) {
            m_read = advance(m_read, dropped);
            m_overrun += uint64_t(dropped);
        }
    }

    // The character at a 1-based ring position.
    char at(int pos) const { return m_cells[pos - 1]; }

    // Unread characters from pos (a position among them) up to the write position.
    int unreadFrom(int pos) const { return m_write >= pos ? m_write - pos : Size + m_write - pos; }

    // Position of the first c among the unread characters from pos on; 0 when there is none.
    int find(char c, int pos) const
    {
        if (pos == m_write) return 0;
        if (pos < m_write) return search(c, pos, m_write);
        if (const int at = search(c, pos, Size + 1)) return at;
        return search(c, 1, m_write);
    }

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
    // Position of the first c in the cells from..to-1 (1-based, no wrap), or 0.
    int search(char c, int from, int to) const
    {
        const void *p = std::memchr(m_cells.data() + from - 1, c, size_t(to - from));
        return p ? int(static_cast<const char *>(p) - m_cells.data()) + 1 : 0;
    }

    std::array<char, Size> m_cells{};
    int m_read = 1;
    int m_write = 1;
    uint64_t m_overrun = 0;
};

} // namespace buslink

// termios2 through ioctl, which carries the rate itself; its header cannot share a file with
// <termios.h>.
#include "TtySpeed.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace tqvsim::ttyspeed {

std::optional<qint32> read(int fd)
{
    termios2 t{};
    if (::ioctl(fd, TCGETS2, &t) != 0) return std::nullopt;
    return qint32(t.c_ospeed);
}

bool set(int fd, qint32 baud)
{
    termios2 t{};
    if (baud <= 0 || ::ioctl(fd, TCGETS2, &t) != 0) return false;
    t.c_cflag &= ~tcflag_t(CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    t.c_ispeed = t.c_ospeed = speed_t(baud);
    return ::ioctl(fd, TCSETS2, &t) == 0;
}

} // namespace tqvsim::ttyspeed

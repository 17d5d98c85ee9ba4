#pragma once

// What a port of the serial device map stands for, in words for a tooltip: the device its entry
// points at and, for a USB adapter, the maker and product the kernel reports.

#include <QString>

namespace PortDescription {

struct UsbProduct
{
    QString manufacturer;
    QString product;
};

// The USB device behind a tty device node (following symbolic links such as
// /dev/serial/by-id/...), read from /sys; empty for anything that is not on USB.
UsbProduct usbProductOf(const QString &devicePath);

// "COM3: /dev/serial/by-id/usb-FTDI_... (/dev/ttyUSB0)\nFTDI FT232R USB UART", or why the port
// cannot be used.
QString describePort(int number);

} // namespace PortDescription

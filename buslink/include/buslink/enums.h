/*
 * Defines the numbers that the bus object's properties, calls and signals exchange, and registers
 * them with Qt's meta-object system so that their names can be looked up at run time. The values
 * are explicit because they are indices or codes, not the quantities in the names.
 */
#pragma once

#include <QObject>
#include <buslink/buslink_global.h>
#include <cstdint>

namespace buslink {
// Q_ENUM_NS works only in a namespace that has this meta-object.
Q_NAMESPACE_EXPORT(BUSLINK_EXPORT)

enum erTypes : int32_t {
    er_NONE = 0,
    er_PORT_UNAVAILABLE = 1,
    er_ABORTED_READING = 2,
    er_TIMEOUT = 3,
    er_ZELBUS_BAD_CC = 4,
    er_ZELBUS_NAK = 5,
    er_IN_PROGRESS = 6,
    er_PORT_SETTINGS_INVALID = 7,
    er_PORT_NOT_OPEN = 8,
    er_PORT_FAULT = 9,
    er_PARITY_ERROR = 10,
    er_FRAMING_ERROR = 11,
    er_BREAK_SIGNAL = 12,
};
Q_ENUM_NS(erTypes)

enum zbTypes : int32_t {
    zb_COMMAND = 0,
    zb_ENQUIRY = 1,
};
Q_ENUM_NS(zbTypes)

enum ecTypes : int32_t {
    ec_none = 0,
    ec_STRIP = 1,
    ec_AUTO_STRIP = 2,
};
Q_ENUM_NS(ecTypes)

enum hsTypes : int32_t {
    hs_None = 0,
    hs_XOnXoff = 1,
    hs_RTS = 2,
    // Both methods together: 1 (XOn/XOff) plus 2 (RTS).
    hs_RTSXOnXOff = 3,
};
Q_ENUM_NS(hsTypes)

enum bdTypes : int32_t {
    // An index, not a rate: 9600 baud is 6. The setter's permitted range, 0 to 13, is exactly this
    // list.
    bd_110 = 0,
    bd_300 = 1,
    bd_600 = 2,
    bd_1200 = 3,
    bd_2400 = 4,
    bd_4800 = 5,
    bd_9600 = 6,
    bd_14400 = 7,
    bd_19200 = 8,
    bd_28800 = 9,
    bd_38400 = 10,
    bd_56000 = 11,
    bd_57600 = 12,
    bd_115200 = 13,
};
Q_ENUM_NS(bdTypes)

enum paTypes : int32_t {
    pa_Even = 0,
    pa_Mark = 1,
    pa_None = 2,
    pa_Odd = 3,
    pa_Space = 4,
};
Q_ENUM_NS(paTypes)

enum dbTypes : int32_t {
    // The value is the bit count less 4, so db_8 is 4.
    db_4 = 0,
    db_5 = 1,
    db_6 = 2,
    db_7 = 3,
    db_8 = 4,
};
Q_ENUM_NS(dbTypes)

enum sbTypes : int32_t {
    sb_1 = 0,
    sb_1_5 = 1,
    sb_2 = 2,
};
Q_ENUM_NS(sbTypes)

enum pcTypes : int32_t {
    pc_Zelbus = 0,
    pc_MasterSlave = 1,
};
Q_ENUM_NS(pcTypes)

enum comTypes : int32_t {
    // Zero names no COM port; from 1 up the value is the port number itself.
    Winsock = 0,
    com_1 = 1,
    Com_2 = 2,
    com_3 = 3,
    Com_4 = 4,
    com_5 = 5,
    Com_6 = 6,
    com_7 = 7,
    com_8 = 8,
    Com_9 = 9,
    Com_10 = 10,
    Com_11 = 11,
    com_12 = 12,
    Com_13 = 13,
    Com_14 = 14,
    Com_15 = 15,
    Com_16 = 16,
};
Q_ENUM_NS(comTypes)

enum portTypes : int32_t {
    UART = 0,
    socket = 1,
};
Q_ENUM_NS(portTypes)

enum SProtocol : int32_t {
    TCP = 0,
    UDP = 1,
};
Q_ENUM_NS(SProtocol)

} // namespace buslink

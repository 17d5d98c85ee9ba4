/*
 * Builds the tables that turn a member name into a call on a clsZelbusControl, and checks them
 * against the interface. Each entry converts what it is given from its wire form, calls the
 * library and converts the result back; a method gives its out arguments as a list, empty when it
 * has none. The tables are built on the first controlMembers() and only read afterwards. They hold
 * no control of their own: the caller passes the one to act on. mismatches compares names in both
 * directions, so a key must be spelled exactly as the interface has it.
 */
#include "ControlMembers.h"

#include "TypeLibrary.h"
#include "WireValues.h"

#include <buslink/clsZelbusControl.h>
#include <array>
#include <limits>

using namespace buslink;

namespace buslinkd {

namespace {

using Bus = clsZelbusControl;

// The QVariant returned holds a wire::Variant around the converted value, not the value itself, so
// code that looks at its type meets the wrapper first.
QVariant variantResult(const QVariant &libraryValue)
{
    return QVariant::fromValue(wire::Variant{wire::fromLibrary(libraryValue)});
}

// The bounds and the cast belong together: widen the bounds alone and the cast could change a
// number that passed the check.
int32_t toInt32(const QVariant &v, const QString &what)
{
    return int32_t(wire::toInteger(v, std::numeric_limits<int32_t>::min(),
                                   std::numeric_limits<int32_t>::max(), what));
}

int16_t toInt16(const QVariant &v, const QString &what)
{
    return int16_t(wire::toInteger(v, std::numeric_limits<int16_t>::min(),
                                   std::numeric_limits<int16_t>::max(), what));
}

// The explicit short keeps the QVariant's type at 16 bits; a QVariant built straight from `n`
// would hold an int, which is a different type on the bus.
QVariant int16Value(int16_t n)
{
    return QVariant::fromValue<short>(n);
}

// `i` must lie within the list, since at() has no fallback for a missing entry. An argument the
// client leaves out still needs its place in `args`; optionalArgument then decides whether it
// counts as given.
std::optional<QVariant> optional(const QVariantList &args, int i, const QString &what)
{
    return wire::optionalArgument(args.at(i), what);
}

// Bytes travel as text: the argument is read as a string and toBytes turns it into bytes, the
// counterpart of fromBytes on results.
QByteArray bytesArg(const QVariantList &args, int i, const QString &what)
{
    return wire::toBytes(args.at(i).toString(), what);
}

// The items of the reply just read, each with its value as GetZelbusItem gives it: ZelbusValues
// splits a value at byte 0xFF, so it cannot be paired with the labels.
QList<wire::ZelbusItem> itemsOf(Bus &bus)
{
    QList<wire::ZelbusItem> items;
    const QVariantList labels = bus.ZelbusLabels().toList();
    items.reserve(labels.size());
    // Labels are single characters: a table counts them without a hash's allocations.
    std::array<int16_t, 256> seen{};
    QHash<QByteArray, int16_t> seenLonger;
    // Entry 0 is passed over, so an empty list, or one with that entry alone, gives no items.
    for (qsizetype i = 1; i < labels.size(); ++i) {
        const QByteArray label = labels.at(i).toByteArray();
        // GetZelbusItem tells equal labels apart by a count from 1, hence the increment before
        // use: labels A, B, A after entry 0 ask for (A, 1), (B, 1) and (A, 2). The uchar cast
        // keeps bytes from 0x80 up from becoming negative indexes where char is signed.
        const int16_t occurrence =
            label.size() == 1 ? ++seen[uchar(label.front())] : ++seenLonger[label];
        items.append({wire::fromBytes(label), wire::fromBytes(bus.GetZelbusItem(label, occurrence))});
    }
    return items;
}

// The four line settings fail the put itself for an index outside the settings table.
template <typename Enum>
ControlMembers::Setter lineSetting(const QString &name, void (Bus::*put)(Enum))
{
    // Both captures are copies, because the function stays in the table after lineSetting has
    // returned. The conversion stands outside the try, so an error of its own passes unchanged and
    // only an out_of_range from the put is reworded.
    return [name, put](Bus &bus, const QVariant &v) {
        const int32_t index = toInt32(v, name);
        try {
            (bus.*put)(Enum(index));
        } catch (const std::out_of_range &) {
            // If the put for BaudRate refuses 14, the text reads "BaudRate: 14 is outside 0 to
            // 13".
            invalidArgs(QStringLiteral("%1: %2 is outside 0 to 13").arg(name).arg(index));
        }
    };
}

// Fills all three tables. A member added here must also be in the interface with matching access,
// or mismatches reports it.
ControlMembers build()
{
    ControlMembers m;
    auto &methods = m.methods;
    auto &get = m.getters;
    auto &set = m.setters;

    // Arguments are taken by position, in the order of the interface; the names given beside them
    // serve the conversions only and select nothing.
    methods[QStringLiteral("Receive")] = [](Bus &bus, const QVariantList &a) {
        const QByteArray got = bus.Receive(optional(a, 0, QStringLiteral("WithEcho")),
                                           optional(a, 1, QStringLiteral("RcvTerm")),
                                           optional(a, 2, QStringLiteral("Tout")));
        return QVariantList{wire::fromBytes(got)};
    };
    methods[QStringLiteral("ReceiveAsEvent")] = [](Bus &bus, const QVariantList &a) {
        bus.ReceiveAsEvent(optional(a, 0, QStringLiteral("WithEcho")),
                           optional(a, 1, QStringLiteral("RcvTerm")),
                           optional(a, 2, QStringLiteral("Tout")));
        return QVariantList{};
    };
    methods[QStringLiteral("CommsThreadStart")] = [](Bus &bus, const QVariantList &) {
        bus.CommsThreadStart();
        return QVariantList{};
    };
    methods[QStringLiteral("Send")] = [](Bus &bus, const QVariantList &a) {
        const QByteArray text = bytesArg(a, 0, QStringLiteral("StringToSend"));
        const std::optional<QVariant> term = optional(a, 2, QStringLiteral("SndTerm"));
        bus.Send(text, zbTypes(a.at(1).toInt()), term, a.at(3).toBool());
        return QVariantList{};
    };
    // A whole exchange in one call: the block, and for an enquiry its reply read and taken apart.
    methods[QStringLiteral("Exchange")] = [](Bus &bus, const QVariantList &a) {
        // All arguments are converted before the send, those for the reply included, so one that
        // fails to convert ends the call with nothing sent.
        const QByteArray text = bytesArg(a, 0, QStringLiteral("StringToSend"));
        const zbTypes type = zbTypes(a.at(1).toInt());
        const std::optional<QVariant> term = optional(a, 2, QStringLiteral("SndTerm"));
        const std::optional<QVariant> echo = optional(a, 3, QStringLiteral("WithEcho"));
        const std::optional<QVariant> rcvTerm = optional(a, 4, QStringLiteral("RcvTerm"));
        const std::optional<QVariant> tout = optional(a, 5, QStringLiteral("Tout"));
        // The last argument is fixed at false here, whereas the Send method passes on the client's
        // own flag.
        bus.Send(text, type, term, false);
        QByteArray got;
        QList<wire::ZelbusItem> items;
        // The error is taken right after the send because it decides whether a reply is read at
        // all. A successful send of another type than an enquiry skips the read and returns with
        // er_NONE.
        erTypes error = bus.LastError();
        if (type == zb_ENQUIRY && error == er_NONE) {
            got = bus.Receive(echo, rcvTerm, tout);
            error = bus.LastError();
            // Master/slave reads leave the items of an earlier reply in place.
            if (error == er_NONE && bus.Protocol() == pc_Zelbus) items = itemsOf(bus);
        }
        // The list has three entries on every path that returns, so a failed send gives an empty
        // text, no items and the error code. After a failed read the text is whatever Receive
        // returned, still without items.
        return QVariantList{wire::fromBytes(got), QVariant::fromValue(items), int32_t(error)};
    };
    methods[QStringLiteral("StripMaskCharacters")] = [](Bus &bus, const QVariantList &a) {
        return QVariantList{
            variantResult(bus.StripMaskCharacters(bytesArg(a, 0, QStringLiteral("chars"))))};
    };
    methods[QStringLiteral("GetZelbusItem")] = [](Bus &bus, const QVariantList &a) {
        const QByteArray label = bytesArg(a, 0, QStringLiteral("ItemLabel"));
        return QVariantList{wire::fromBytes(bus.GetZelbusItem(label, int16_t(a.at(1).toInt())))};
    };
    methods[QStringLiteral("ClearZelbusResponse")] = [](Bus &bus, const QVariantList &) {
        bus.ClearZelbusResponse();
        return QVariantList{};
    };
    methods[QStringLiteral("AbortRead")] = [](Bus &bus, const QVariantList &) {
        bus.AbortRead();
        return QVariantList{};
    };
    methods[QStringLiteral("ClearBuffers")] = [](Bus &bus, const QVariantList &) {
        bus.ClearBuffers();
        return QVariantList{};
    };
    methods[QStringLiteral("IsPortAvailable")] = [](Bus &bus, const QVariantList &a) {
        return QVariantList{bus.IsPortAvailable(int16_t(a.at(0).toInt()))};
    };

    // Read-only properties.
    get[QStringLiteral("ReceiveInProgress")] = [](Bus &b) {
        return QVariant(b.ReceiveInProgress());
    };
    get[QStringLiteral("LastTransactionTime")] = [](Bus &b) {
        return QVariant(b.LastTransactionTime());
    };
    get[QStringLiteral("LastErrorDescription")] = [](Bus &b) {
        return QVariant(b.LastErrorDescription());
    };
    get[QStringLiteral("HrTimer")] = [](Bus &b) { return QVariant(b.HrTimer()); };
    // The library gives bytes here, which fromBytes turns into text; LastErrorDescription and
    // Version go out without that step.
    get[QStringLiteral("ZelBusLastSent")] = [](Bus &b) {
        return QVariant(wire::fromBytes(b.ZelBusLastSent()));
    };
    get[QStringLiteral("ZelBusLastReceived")] = [](Bus &b) {
        return QVariant(wire::fromBytes(b.ZelBusLastReceived()));
    };
    get[QStringLiteral("ZelbusLabels")] = [](Bus &b) { return variantResult(b.ZelbusLabels()); };
    get[QStringLiteral("ZelbusValues")] = [](Bus &b) { return variantResult(b.ZelbusValues()); };
    get[QStringLiteral("Version")] = [](Bus &b) { return QVariant(b.Version()); };
    get[QStringLiteral("SerialStreamOpen")] = [](Bus &b) { return QVariant(b.SerialStreamOpen()); };
    get[QStringLiteral("SerialStreamInput")] = [](Bus &b) {
        return variantResult(b.SerialStreamInput());
    };
    // This put has no get beside it, so the interface must declare the property as writable and
    // not readable for mismatches to accept it.
    set[QStringLiteral("SerialStreamOutput")] = [](Bus &b, const QVariant &v) {
        b.setSerialStreamOutput(wire::toBytes(wire::toText(v, QStringLiteral("SerialStreamOutput")),
                                              QStringLiteral("SerialStreamOutput")));
    };

    // Read-write properties of the plain types.
#define BUSLINK_BOOL(Name)                                                                         \
    get[QStringLiteral(#Name)] = [](Bus &b) { return QVariant(b.Name()); };                        \
    set[QStringLiteral(#Name)] = [](Bus &b, const QVariant &v) {                                   \
        b.set##Name(wire::toBool(v, QStringLiteral(#Name)));                                       \
    };
// The get casts to int32_t so that an enum goes out as a plain number and not under its own C++
// type. The put casts back to `Type` after a check of the int32_t range only; whether the number
// is one of the enum's values is not looked at here.
#define BUSLINK_INT32(Name, Type)                                                                  \
    get[QStringLiteral(#Name)] = [](Bus &b) { return QVariant(int32_t(b.Name())); };               \
    set[QStringLiteral(#Name)] = [](Bus &b, const QVariant &v) {                                   \
        b.set##Name(Type(toInt32(v, QStringLiteral(#Name))));                                      \
    };
// As above for 16 bits, with a get through int16Value to keep the type and a put bounded to -32768
// to 32767.
#define BUSLINK_INT16(Name)                                                                        \
    get[QStringLiteral(#Name)] = [](Bus &b) { return int16Value(b.Name()); };                      \
    set[QStringLiteral(#Name)] = [](Bus &b, const QVariant &v) {                                   \
        b.set##Name(toInt16(v, QStringLiteral(#Name)));                                            \
    };
// For properties that are text in the library too, so no byte conversion takes place.
#define BUSLINK_TEXT(Name)                                                                         \
    get[QStringLiteral(#Name)] = [](Bus &b) { return QVariant(b.Name()); };                        \
    set[QStringLiteral(#Name)] = [](Bus &b, const QVariant &v) {                                   \
        b.set##Name(wire::toText(v, QStringLiteral(#Name)));                                       \
    };
// For properties the library keeps as bytes: the get uses fromBytes, and the put first makes sure
// of text and then turns it into bytes.
#define BUSLINK_BYTES(Name)                                                                        \
    get[QStringLiteral(#Name)] = [](Bus &b) { return QVariant(wire::fromBytes(b.Name())); };       \
    set[QStringLiteral(#Name)] = [](Bus &b, const QVariant &v) {                                   \
        b.set##Name(wire::toBytes(wire::toText(v, QStringLiteral(#Name)), QStringLiteral(#Name))); \
    };

    // Each line makes one get and one put under the same key: BUSLINK_INT32(Timeout, int32_t)
    // calls Timeout() and setTimeout(). A name without both functions in the class does not
    // compile.
    BUSLINK_INT32(Protocol, pcTypes)
    BUSLINK_BOOL(PortOpen)
    BUSLINK_TEXT(Tag)
    BUSLINK_INT32(LastError, erTypes)
    BUSLINK_INT32(EchoRemoval, ecTypes)
    BUSLINK_INT32(Timeout, int32_t)
    BUSLINK_INT32(CommPort, comTypes)
    BUSLINK_INT32(Handshaking, hsTypes)
    BUSLINK_BOOL(StripQuotes)
    BUSLINK_TEXT(Settings)
    BUSLINK_BYTES(MaskCharacters)
    BUSLINK_BYTES(RxTermination)
    BUSLINK_BYTES(TxTermination)
    BUSLINK_INT32(PortType, portTypes)
    BUSLINK_INT32(SktProtocol, SProtocol)
    BUSLINK_TEXT(RemoteHost)
    BUSLINK_INT16(RemotePort)
    BUSLINK_INT16(ConnectTimeout)
#undef BUSLINK_BOOL
#undef BUSLINK_INT32
#undef BUSLINK_INT16
#undef BUSLINK_TEXT
#undef BUSLINK_BYTES

    get[QStringLiteral("BaudRate")] = [](Bus &b) { return QVariant(int32_t(b.BaudRate())); };
    // The line settings take their puts from lineSetting instead of BUSLINK_INT32, so that an
    // index outside the table is answered as an invalid argument naming the property.
    set[QStringLiteral("BaudRate")] = lineSetting(QStringLiteral("BaudRate"), &Bus::setBaudRate);
    get[QStringLiteral("Parity")] = [](Bus &b) { return QVariant(int32_t(b.Parity())); };
    set[QStringLiteral("Parity")] = lineSetting(QStringLiteral("Parity"), &Bus::setParity);
    get[QStringLiteral("DataBits")] = [](Bus &b) { return QVariant(int32_t(b.DataBits())); };
    set[QStringLiteral("DataBits")] = lineSetting(QStringLiteral("DataBits"), &Bus::setDataBits);
    get[QStringLiteral("StopBits")] = [](Bus &b) { return QVariant(int32_t(b.StopBits())); };
    set[QStringLiteral("StopBits")] = lineSetting(QStringLiteral("StopBits"), &Bus::setStopBits);
    return m;
}

} // namespace

const ControlMembers &controlMembers()
{
    // The language runs this initialisation once even when several object threads arrive together;
    // after that they share the const tables without a lock.
    static const ControlMembers members = build();
    return members;
}

// An empty result means that interface and tables agree. Each line names one disagreement, and all
// are collected instead of stopping at the first.
QStringList mismatches(const InterfaceInfo &interface, const ControlMembers &members,
                       const QStringList &served)
{
    QStringList out;
    // A name in `served` excuses only a missing function; having a function as well is not
    // reported.
    for (const MethodInfo &m : interface.methods)
        if (!members.methods.contains(m.name) && !served.contains(m.name))
            out << QStringLiteral("method %1 has no function").arg(m.name);
    for (auto it = members.methods.cbegin(); it != members.methods.cend(); ++it)
        if (!interface.methods.contains(it.key()))
            out << QStringLiteral("function for unknown method %1").arg(it.key());
    for (const PropertyInfo &p : interface.properties) {
        // Unequal flags catch both cases: a readable property without a get, and a get for a
        // property that is not readable.
        if (p.readable != members.getters.contains(p.name))
            out << QStringLiteral("property %1: get does not match its access").arg(p.name);
        if (p.writable != members.setters.contains(p.name))
            out << QStringLiteral("property %1: put does not match its access").arg(p.name);
    }
    // The two key lists are joined without removing duplicates, so an unknown property with both a
    // get and a put is reported twice.
    for (const QString &name : members.getters.keys() + members.setters.keys())
        if (!interface.properties.contains(name))
            out << QStringLiteral("function for unknown property %1").arg(name);
    return out;
}

} // namespace buslinkd

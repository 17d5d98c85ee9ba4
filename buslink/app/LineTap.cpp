/*
 * Hooks into Qt's logging: the filter switches the line category on, and the handler turns its
 * messages into trace lines on standard error and passes the rest on. Install it once, since a
 * second call would make the handler its own predecessor.
 */
#include "LineTap.h"

#include "Trace.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <cstdio>
#include <cstring>

namespace tool {

namespace {

constexpr char LineCategory[] = "buslink.line";

QLoggingCategory::CategoryFilter previousFilter = nullptr;
QtMessageHandler previousHandler = nullptr;
bool withTimestamps = false;

// The rules of the environment apply to every other category; this one is on whatever they say.
void filter(QLoggingCategory *category)
{
    if (previousFilter) previousFilter(category);
    if (std::strcmp(category->categoryName(), LineCategory) == 0)
        category->setEnabled(QtDebugMsg, true);
}

void handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // The category can be null, so it is tested before strcmp reads it.
    if (type != QtDebugMsg || !context.category ||
        std::strcmp(context.category, LineCategory) != 0) {
        if (previousHandler) previousHandler(type, context, message);
        return;
    }
    // "> 04 30 31": the direction, then the bytes in hexadecimal.
    const QByteArray text = message.toLatin1();
    // A direction without bytes prints nothing.
    if (text.size() < 3 || (text[0] != '>' && text[0] != '<')) return;
    const QByteArray bytes = QByteArray::fromHex(text.mid(2));
    const QByteArray line =
        traceLine(text[0], bytes, withTimestamps ? timeStamp() : QString()).toLatin1() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

} // namespace

void traceTheLine(bool timestamps)
{
    withTimestamps = timestamps;
    previousHandler = qInstallMessageHandler(handler);
    // Qt runs the filter over the existing categories before this returns, while previousFilter is
    // still null; they keep the settings they had.
    previousFilter = QLoggingCategory::installFilter(filter);
}

} // namespace tool

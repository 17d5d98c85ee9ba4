// Converting the optional arguments of a read: what is accepted and what refuses the read.

#include "protocol/ReadArguments.h"

#include <QTest>

using namespace buslink;

// Makes the two optional types usable as columns of test data; an empty optional stands for a
// refused argument.
Q_DECLARE_METATYPE(std::optional<int32_t>)
Q_DECLARE_METATYPE(std::optional<int16_t>)

class tst_ReadArguments : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void timeout_data();
    void timeout();
    void echoMode_data();
    void echoMode();
    void termination_data();
    void termination();
};

// An accepted value comes back as milliseconds, a refused one as an empty optional. Zero is a
// valid answer meaning no limit, so callers must test for the empty optional and not for zero.
void tst_ReadArguments::timeout_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<std::optional<int32_t>>("expected");
    QTest::newRow("number") << QVariant(100) << std::optional<int32_t>(100);
    QTest::newRow("zero: no limit") << QVariant(0) << std::optional<int32_t>(0);
    // A QVariant that holds nothing counts as 0, while an empty string, further down, is refused.
    QTest::newRow("holds nothing: 0") << QVariant() << std::optional<int32_t>(0);
    QTest::newRow("above 65535") << QVariant(70000) << std::optional<int32_t>(70000);
    QTest::newRow("largest") << QVariant(qint64(INT32_MAX)) << std::optional<int32_t>(INT32_MAX);
    QTest::newRow("numeric text") << QVariant(QStringLiteral(" 250 "))
                                  << std::optional<int32_t>(250);
    QTest::newRow("numeric bytes") << QVariant(QByteArray("40")) << std::optional<int32_t>(40);
    // Fractions are rounded and not cut off: 99.5 gives 100, not 99.
    QTest::newRow("fraction rounds") << QVariant(99.5) << std::optional<int32_t>(100);
    QTest::newRow("negative") << QVariant(-1) << std::optional<int32_t>();
    // 2147483648 is refused; narrowed to 32 bits it would turn negative.
    QTest::newRow("past 32 bits") << QVariant(qint64(INT32_MAX) + 1) << std::optional<int32_t>();
    QTest::newRow("text") << QVariant(QStringLiteral("soon")) << std::optional<int32_t>();
    QTest::newRow("empty text") << QVariant(QString()) << std::optional<int32_t>();
    QTest::newRow("not a number") << QVariant(qQNaN()) << std::optional<int32_t>();
    QTest::newRow("list") << QVariant(QVariantList{1}) << std::optional<int32_t>();
}

void tst_ReadArguments::timeout()
{
    QFETCH(QVariant, value);
    QFETCH(std::optional<int32_t>, expected);
    QCOMPARE(args::toTimeout(value), expected);
}

// The same conversion with a 16-bit range: 40000 is above 32767 and is refused, not wrapped to
// -25536.
void tst_ReadArguments::echoMode_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<std::optional<int16_t>>("expected");
    QTest::newRow("strip") << QVariant(1) << std::optional<int16_t>(1);
    QTest::newRow("holds nothing: none") << QVariant() << std::optional<int16_t>(0);
    QTest::newRow("text number") << QVariant(QStringLiteral("2")) << std::optional<int16_t>(2);
    QTest::newRow("past 16 bits") << QVariant(40000) << std::optional<int16_t>();
    QTest::newRow("text") << QVariant(QStringLiteral("strip")) << std::optional<int16_t>();
}

void tst_ReadArguments::echoMode()
{
    QFETCH(QVariant, value);
    QFETCH(std::optional<int16_t>, expected);
    QCOMPARE(args::toEchoMode(value), expected);
}

// This conversion returns plain bytes with no way to refuse. A number becomes its decimal text, so
// 13 gives the two characters 1 and 3 and not a CR; a caller who wants a CR has to pass it as
// bytes or text.
void tst_ReadArguments::termination_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("bytes") << QVariant(QByteArray("\r\n")) << QByteArray("\r\n");
    QTest::newRow("text") << QVariant(QStringLiteral("X")) << QByteArray("X");
    QTest::newRow("number: decimal text") << QVariant(13) << QByteArray("13");
    QTest::newRow("holds nothing: empty") << QVariant() << QByteArray();
}

void tst_ReadArguments::termination()
{
    QFETCH(QVariant, value);
    QFETCH(QByteArray, expected);
    QCOMPARE(args::toBytes(value), expected);
}

QTEST_APPLESS_MAIN(tst_ReadArguments)
#include "tst_readarguments.moc"

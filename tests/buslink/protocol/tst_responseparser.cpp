// Taking a reply's content apart into items: lookups, the two lists and the index positions.

#include "protocol/ResponseParser.h"

#include <QTest>

using namespace buslink;

namespace {

// Twenty items, a to t: eight of six characters (a to d and k to n, 8 × 6 = 48) and twelve of
// seven (12 × 7 = 84), 132 in all. Changing the text breaks the sizes, values and positions that
// indexPositions() expects.
const QByteArray Long132 =
    "a20000b40000c60000d80000e100000f120000g140000h160000i180000j200000k20000l40000m60000n80000"
    "o100000p120000q140000r160000s180000t200000";

QVariantList texts(std::initializer_list<const char *> items)
{
    // Each element is a QVariant holding a QByteArray, so that the expected lists match labels()
    // and values() in type as well as in text.
    QVariantList out;
    for (const char *s : items)
        out.append(QByteArray(s));
    return out;
}

// 150 occurrences of one label, each holding its own number, then one more label.
QByteArray manyOccurrences()
{
    QByteArray s;
    for (int i = 1; i <= 150; ++i)
        s += 'a' + QByteArray::number(i);
    // The text reads a1a2a3 and so on up to a150b7. The closing b shows whether a long run of one
    // label displaces the item after it.
    return s + "b7";
}

} // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data only supplies rows.
// The slot of the same name without that ending then runs once per row and picks up the columns
// with QFETCH, by name and type.
class tst_ResponseParser : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void item_data();
    void item();
    void lists_data();
    void lists();
    void indexPositions();
    void everyOccurrenceReachable();
    void unquote_data();
    void unquote();
};

void tst_ResponseParser::item_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("strip");
    QTest::addColumn<QByteArray>("label");
    QTest::addColumn<int>("occurrence");
    // An empty expected value stands both for "no such item" and for an item without text.
    // QByteArray compares null and empty as equal, so these rows do not tell the two apart.
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("132: e") << Long132 << false << QByteArray("e") << 1 << QByteArray("100000");
    QTest::newRow("132: a") << Long132 << false << QByteArray("a") << 1 << QByteArray("20000");
    QTest::newRow("132: last item")
        << Long132 << false << QByteArray("t") << 1 << QByteArray("200000");
    QTest::newRow("a1") << QByteArray("a1") << false << QByteArray("a") << 1 << QByteArray("1");
    // Asking past the last occurrence gives nothing; it does not fall back to the first one.
    QTest::newRow("a1: second a") << QByteArray("a1") << false << QByteArray("a") << 2
                                  << QByteArray();
    QTest::newRow("a1: case counts")
        << QByteArray("a1") << false << QByteArray("A") << 1 << QByteArray();
    QTest::newRow("quoted, kept") << QByteArray("b\"2x16\"") << false << QByteArray("b") << 1
                                  << QByteArray("\"2x16\"");
    QTest::newRow("quoted, stripped")
        << QByteArray("b\"2x16\"") << true << QByteArray("b") << 1 << QByteArray("2x16");
    QTest::newRow("letters in quotes")
        << QByteArray("a\"b c\"d7") << true << QByteArray("a") << 1 << QByteArray("b c");
    QTest::newRow("label after quotes")
        << QByteArray("a\"b c\"d7") << true << QByteArray("d") << 1 << QByteArray("7");
    QTest::newRow("quote inside is no label")
        << QByteArray("a\"b c\"d7") << true << QByteArray("b") << 1 << QByteArray();
    // The value here is "x"5 with its quotes. Stripping takes off the first and the last
    // character, here the opening quote and the 5, so the closing quote stays in the result.
    QTest::newRow("quoted then more")
        << QByteArray("a\"x\"5") << true << QByteArray("a") << 1 << QByteArray("x\"");
    QTest::newRow("repeats: second")
        << QByteArray("a1a2a3") << false << QByteArray("a") << 2 << QByteArray("2");
    QTest::newRow("repeats: third")
        << QByteArray("a1a2a3") << false << QByteArray("a") << 3 << QByteArray("3");
    QTest::newRow("before first label")
        << QByteArray("01a5") << false << QByteArray("a") << 1 << QByteArray("5");
    // The literal is split after \xff because a hex escape takes in every hex digit that follows,
    // and the 2 would become part of it. In a lookup the 255 stays in the value, whereas lists()
    // expects it to split the values.
    QTest::newRow("255 inside a value") << QByteArray("a1\xff"
                                                      "2b3")
                                        << false << QByteArray("a") << 1
                                        << QByteArray("1\xff"
                                                      "2");
    // Occurrences count from 1, so 0 and negative numbers match nothing.
    QTest::newRow("occurrence 0") << QByteArray("a1") << false << QByteArray("a") << 0
                                  << QByteArray();
    QTest::newRow("occurrence negative")
        << QByteArray("a1") << false << QByteArray("a") << -1 << QByteArray();
    // A letter directly after a label belongs to the value, so in ab2 the only label is a.
    QTest::newRow("letter after a label is its value")
        << QByteArray("ab2") << false << QByteArray("a") << 1 << QByteArray("b2");
    QTest::newRow("empty value") << QByteArray("a1b") << false << QByteArray("b") << 1
                                 << QByteArray();
    // Decisions the format leaves open.
    QTest::newRow("unclosed quote runs to the end")
        << QByteArray("a\"bc d7") << false << QByteArray("a") << 1 << QByteArray("\"bc d7");
    QTest::newRow("unclosed quote hides later letters")
        << QByteArray("a\"bc d7") << false << QByteArray("d") << 1 << QByteArray();
    QTest::newRow("unclosed quote, stripped")
        << QByteArray("a\"bc") << true << QByteArray("a") << 1 << QByteArray("bc");
    // The single quote is both first and last character of the value, so stripping must leave an
    // empty result and not cut a second character.
    QTest::newRow("lone quote, stripped")
        << QByteArray("a\"") << true << QByteArray("a") << 1 << QByteArray();
    QTest::newRow("lone quote, kept")
        << QByteArray("a\"") << false << QByteArray("a") << 1 << QByteArray("\"");
    // The character 0 does occur in the content, but a label is one letter; anything else asked
    // for gives an empty result, as an absent label does.
    QTest::newRow("label: digit") << QByteArray("a101b2") << false << QByteArray("0") << 1
                                  << QByteArray();
    QTest::newRow("label: two letters")
        << QByteArray("a1b2") << false << QByteArray("ab") << 1 << QByteArray();
    QTest::newRow("label: empty") << QByteArray("a1") << false << QByteArray() << 1 << QByteArray();
    QTest::newRow("label: separator")
        << QByteArray("a1") << false << QByteArray("\xff") << 1 << QByteArray();
    QTest::newRow("label: quote") << QByteArray("a\"1\"") << false << QByteArray("\"") << 1
                                  << QByteArray();
    QTest::newRow("occurrence 100")
        << manyOccurrences() << false << QByteArray("a") << 100 << QByteArray("100");
    QTest::newRow("after 150 occurrences")
        << manyOccurrences() << false << QByteArray("b") << 1 << QByteArray("7");
}

void tst_ResponseParser::item()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, strip);
    QFETCH(QByteArray, label);
    QFETCH(int, occurrence);
    QFETCH(QByteArray, expected);
    // The same strip setting goes to parse() and to item(), so no row covers a mix of the two.
    const ZelbusResponse r = ZelbusResponse::parse(content, strip);
    QCOMPARE(r.item(label, occurrence, strip), expected);
}

void tst_ResponseParser::lists_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("strip");
    QTest::addColumn<QVariantList>("labels");
    QTest::addColumn<QVariantList>("values");

    // Element 0 of both lists belongs to the text before the first label, empty here, so the first
    // real item is at index 1.
    QTest::newRow("a1") << QByteArray("a1") << false << texts({"", "a"}) << texts({"", "1"});
    QTest::newRow("before first label")
        << QByteArray("01a5") << false << texts({"", "a"}) << texts({"01", "5"});
    // Without any label the labels list is empty, with no leading element, while the whole text is
    // still element 0 of the values.
    QTest::newRow("no labels") << QByteArray("123") << false << QVariantList() << texts({"123"});
    QTest::newRow("empty content") << QByteArray() << false << QVariantList() << QVariantList();
    // After a 255 the two lists no longer run in step: b is labels element 2, but its value 3 is
    // values element 3.
    QTest::newRow("255 splits the values")
        << QByteArray("a1\xff"
                      "2b3")
        << false << texts({"", "a", "b"}) << texts({"", "1", "2", "3"});
    // Stripping leaves element 0 alone: "q" keeps its quotes while the value of a loses them.
    QTest::newRow("stripped, element 0 kept")
        << QByteArray("\"q\"a\"x\"") << true << texts({"", "a"}) << texts({"\"q\"", "x"});
    QTest::newRow("quotes hide labels") << QByteArray("a\"b c\"d7") << false
                                        << texts({"", "a", "d"}) << texts({"", "\"b c\"", "7"});
    QTest::newRow("unclosed quote")
        << QByteArray("x1a\"b") << true << texts({"", "x", "a"}) << texts({"", "1", "b"});
    QTest::newRow("lone quote") << QByteArray("a\"") << true << texts({"", "a"}) << texts({"", ""});
}

void tst_ResponseParser::lists()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, strip);
    QFETCH(QVariantList, labels);
    QFETCH(QVariantList, values);
    const ZelbusResponse r = ZelbusResponse::parse(content, strip);
    QCOMPARE(r.labels(), labels);
    QCOMPARE(r.values(), values);
}

void tst_ResponseParser::indexPositions()
{
    const ZelbusResponse longOne = ZelbusResponse::parse(Long132, false);
    // Pins the length of the sample first, so that an edited text fails here and not in the
    // position checks below.
    QCOMPARE(Long132.size(), 132);
    // Twenty items plus the leading element 0. The entries below number only 20, because they have
    // no such element: entry 0 is a, whose value is values element 1.
    QCOMPARE(longOne.labels().size(), 21);
    QCOMPARE(longOne.values().at(1).toByteArray(), QByteArray("20000"));
    QCOMPARE(longOne.values().at(20).toByteArray(), QByteArray("200000"));
    const auto &e = longOne.entries();
    QCOMPARE(e.size(), size_t(20));
    // Label, occurrence and valueStart, which counts from 1: a is character 1 and its value starts
    // at 2; a20000 fills six characters, so b is character 7 and its value starts at 8.
    const std::array<std::tuple<char, int, int>, 3> firstThree = {
        {{'a', 1, 2}, {'b', 1, 8}, {'c', 1, 14}}};
    for (size_t i = 0; i < firstThree.size(); ++i) {
        QCOMPARE(e[i].label, std::get<0>(firstThree[i]));
        QCOMPARE(e[i].occurrence, std::get<1>(firstThree[i]));
        QCOMPARE(e[i].valueStart, std::get<2>(firstThree[i]));
    }

    const ZelbusResponse repeats = ZelbusResponse::parse("a1a2a3", false);
    QCOMPARE(repeats.entries().size(), size_t(3));
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(repeats.entries()[i].label, 'a');
        QCOMPARE(repeats.entries()[i].occurrence, i + 1);
        // In a1a2a3 the labels are characters 1, 3 and 5, so the values start at 2, 4 and 6.
        QCOMPARE(repeats.entries()[i].valueStart, 2 * i + 2);
    }
}

void tst_ResponseParser::everyOccurrenceReachable()
{
    // Past 99 occurrences nothing shifts: each occurrence and the label after them answer right.
    const ZelbusResponse r = ZelbusResponse::parse(manyOccurrences(), false);
    for (int i = 1; i <= 150; ++i)
        QCOMPARE(r.item("a", i, false), QByteArray::number(i));
    // One past the last a must be empty and not run on into the value of b.
    QCOMPARE(r.item("a", 151, false), QByteArray());
    QCOMPARE(r.item("b", 1, false), QByteArray("7"));
    // Element 0, 150 values of a and one of b make 152. Because of element 0, the index of each a
    // value equals its occurrence, so index 150 holds 150.
    QCOMPARE(r.values().size(), 152);
    QCOMPARE(r.values().at(150).toByteArray(), QByteArray("150"));
}

void tst_ResponseParser::unquote_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("quoted") << QByteArray("\"2x16\"") << QByteArray("2x16");
    QTest::newRow("not quoted") << QByteArray("2x16") << QByteArray("2x16");
    QTest::newRow("quote not first") << QByteArray("5\"x\"") << QByteArray("5\"x\"");
    QTest::newRow("closed, more after") << QByteArray("\"x\"5") << QByteArray("x\"");
    QTest::newRow("two quotes") << QByteArray("\"\"") << QByteArray();
    // With no second quote only the opening one goes; the last character is text and stays.
    // Compare the row "closed, more after", where the last character is dropped too.
    QTest::newRow("never closed") << QByteArray("\"abc") << QByteArray("abc");
    QTest::newRow("lone quote") << QByteArray("\"") << QByteArray();
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

void tst_ResponseParser::unquote()
{
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, expected);
    QCOMPARE(ZelbusResponse::unquote(value), expected);
}

// No application object is created, since these tests need no event loop. The moc include after it
// is required because a Q_OBJECT class is defined in this .cpp.
QTEST_APPLESS_MAIN(tst_ResponseParser)
#include "tst_responseparser.moc"

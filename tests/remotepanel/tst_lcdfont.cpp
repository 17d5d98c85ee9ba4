/*
 * Checks the table behind LcdFont::glyph from two sides. The structural tests walk all 256 codes
 * and read the rows of each glyph as raw bit masks, looking for stray bits, missing shapes and
 * shapes used twice. The picture test takes a few codes and goes through LcdFont::isLit instead,
 * so it also pins down which bit of a row is which column. Nothing is shared between the tests and
 * no window is opened, so a main without an application object is enough.
 */
#include "LcdFont.h"

#include <QMap>
#include <QSet>
#include <QTest>

using namespace remotepanel;

class tst_LcdFont : public QObject
{
    Q_OBJECT

private slots:
    void everyCodeHasAGlyph();
    void glyphsAreDistinctOutsideTheirGroups();
    void shapes_data();
    void shapes();
};

namespace {

bool isBlank(const LcdFont::Glyph &g)
{
    // Looks at whole row values, not at isLit, so a stray bit beyond the last column also counts
    // as not blank.
    for (quint8 row : g)
        if (row) return false;
    return true;
}

} // namespace

void tst_LcdFont::everyCodeHasAGlyph()
{
    // Blank on purpose: NUL, space and no-break space. Every other code shows something.
    const QSet<int> blanks{0x00, 0x20, 0xA0};
    for (int code = 0; code <= 255; ++code) {
        const LcdFont::Glyph &g = LcdFont::glyph(quint8(code));
        // With five columns the limit is 1 << 5 = 32: a row of 0x1F, all dots lit, passes and 0x20
        // fails.
        for (int row = 0; row < LcdFont::Rows; ++row)
            QVERIFY2(g[row] < (1 << LcdFont::Columns),
                     qPrintable(QStringLiteral("code 0x%1 row %2 is wider than five dots")
                                    .arg(code, 2, 16, QLatin1Char('0'))
                                    .arg(row)));
        // The comparison works both ways: a missing glyph fails, and so does a lit dot in one of
        // the three blanks.
        QVERIFY2(isBlank(g) == blanks.contains(code),
                 qPrintable(QStringLiteral("code 0x%1").arg(code, 2, 16, QLatin1Char('0'))));
    }
}

void tst_LcdFont::glyphsAreDistinctOutsideTheirGroups()
{
    // Codes that share a glyph on purpose; any other shared glyph is a slip in the table.
    QList<QSet<int>> groups{{0x00, 0x20, 0xA0}, {}, {0xB0, 0xDF}, {0x84, 0xFF}, {0x9B, 0xF4}};
    // Fills the empty second group with 0x01 to 0x0F; 0x00 stays out because it belongs to the
    // blanks.
    for (int c = 0x01; c <= 0x0F; ++c)
        groups[1].insert(c);

    QMap<QByteArray, QSet<int>> byShape;
    for (int code = 0; code <= 255; ++code) {
        const LcdFont::Glyph &g = LcdFont::glyph(quint8(code));
        // The raw rows are the key, so codes meet in one set exactly when all their rows match.
        // Using g.size() as the byte count relies on a row being one byte.
        byShape[QByteArray(reinterpret_cast<const char *>(g.data()), int(g.size()))].insert(code);
    }
    for (const QSet<int> &codes : std::as_const(byShape)) {
        if (codes.size() == 1) continue;
        // The whole set must equal a group. If 0x41 were drawn like 0xB0 and 0xDF, the set of
        // three would match none and fail; if only 0x00 and 0x20 still matched, that pair would
        // fail too.
        QVERIFY2(groups.contains(codes),
                 qPrintable(QStringLiteral("codes %1 share a glyph").arg([&] {
                     QStringList s;
                     for (int c : codes)
                         s << QStringLiteral("0x%1").arg(c, 2, 16, QLatin1Char('0'));
                     // QSet has no fixed order; with two hex digits per code, sorting as text is
                     // sorting by value.
                     s.sort();
                     return s.join(QLatin1Char(' '));
                 }())));
    }
    // Printable ASCII in particular: 95 codes, 95 shapes.
    QSet<QByteArray> ascii;
    for (int code = 0x20; code <= 0x7E; ++code) {
        const LcdFont::Glyph &g = LcdFont::glyph(quint8(code));
        ascii.insert(QByteArray(reinterpret_cast<const char *>(g.data()), int(g.size())));
    }
    QCOMPARE(ascii.size(), 0x7E - 0x20 + 1);
}

void tst_LcdFont::shapes_data()
{
    // Each glyph as its 5 x 8 dots, top row first, '#' lit: a glyph drawn under the wrong code
    // or with a slip in one row shows here, which the structural checks above cannot see.
    QTest::addColumn<int>("code");
    QTest::addColumn<QStringList>("dots");
    QTest::newRow("A") << 0x41 << QStringList{".###.", "#...#", "#...#", "#...#",
                                              "#####", "#...#", "#...#", "....."};
    QTest::newRow("3") << 0x33 << QStringList{"#####", "...#.", "..#..", "...#.",
                                              "....#", "#...#", ".###.", "....."};
    QTest::newRow("0xDF degree sign") << 0xDF << QStringList{".##..", "#..#.", "#..#.", ".##..",
                                                             ".....", ".....", ".....", "....."};
    QTest::newRow("0xF4 Omega") << 0xF4 << QStringList{".###.", "#...#", "#...#", "#...#",
                                                       ".#.#.", ".#.#.", "##.##", "....."};
    QTest::newRow("0xFF full block") << 0xFF << QStringList{"#####", "#####", "#####", "#####",
                                                            "#####", "#####", "#####", "#####"};
}

void tst_LcdFont::shapes()
{
    QFETCH(int, code);
    QFETCH(QStringList, dots);
    QCOMPARE(dots.size(), LcdFont::Rows);
    const LcdFont::Glyph &g = LcdFont::glyph(quint8(code));
    QStringList drawn;
    for (int row = 0; row < LcdFont::Rows; ++row) {
        QString line;
        // Column 0 becomes the leftmost character, as in the expected pictures.
        for (int col = 0; col < LcdFont::Columns; ++col)
            line += LcdFont::isLit(g, row, col) ? QLatin1Char('#') : QLatin1Char('.');
        drawn << line;
    }
    QCOMPARE(drawn, dots);
}

QTEST_APPLESS_MAIN(tst_LcdFont)
#include "tst_lcdfont.moc"

/*
 * Drives MyButton with mouse and key events sent to the native window, so Qt itself picks the
 * receiving widget as it does for a user. Most tests share one window with one button, built
 * afresh by init() and deleted by cleanup(), and watch the button's signals through spies
 * connected before the first event. The last test builds its own pad from the real layout and
 * artwork, because it is about which of several overlapping buttons gets a click.
 */
#include "MyButton.h"
#include "PanelArt.h"
#include "PanelLayout.h"

#include <QSignalSpy>
#include <QTest>
#include <QWindow>
#include <cmath>

using namespace remotepanel;
namespace L = PanelLayout;

class tst_MyButton : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void pressAndReleaseReportButtonModifiersAndPlace_data();
    void pressAndReleaseReportButtonModifiersAndPlace();
    void releaseAwayFromTheButtonIsStillReported();
    void showsThePressedFaceWhileHeld_data();
    void showsThePressedFaceWhileHeld();
    void keysNeverReachTheButton();
    void overlappingKeysAnswerOnlyOverTheirOwnShape_data();
    void overlappingKeysAnswerOnlyOverTheirOwnShape();

private:
    std::unique_ptr<QWidget> m_window;
    MyButton *m_button = nullptr;
};

namespace {

// As large as the button in init(), so one colour covers its whole face.
QPixmap solid(QColor c)
{
    QPixmap pm(40, 30);
    pm.fill(c);
    return pm;
}

// A point in fraKeypad's coordinates at `angle` degrees (counter-clockwise from three o'clock)
// and `radius` from the pad's centre.
QPoint onPad(qreal angle, qreal radius)
{
    const qreal a = qDegreesToRadians(angle);
    // The sine is subtracted because y grows downwards in a widget: 90 degrees at radius 46 gives
    // (96, 22), above the centre at (96, 68).
    return QPoint(qRound(96 + radius * std::cos(a)), qRound(68 - radius * std::sin(a)));
}

} // namespace

void tst_MyButton::init()
{
    m_window = std::make_unique<QWidget>();
    m_window->resize(200, 160);
    // The window owns the button, so m_button is valid only until cleanup() resets m_window.
    m_button = new MyButton(m_window.get());
    m_button->setPictures(solid(Qt::red), solid(Qt::blue));
    // The button covers x 20 to 59 and y 20 to 49 of the window. The fixed points in the tests
    // below depend on this: (30, 30) is on it, at its own (10, 10), and (150, 140) is off it.
    m_button->setGeometry(20, 20, 40, 30);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void tst_MyButton::cleanup()
{
    m_window.reset();
}

void tst_MyButton::pressAndReleaseReportButtonModifiersAndPlace_data()
{
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<QPoint>("pos");
    // The expected sum of 1 for Shift, 2 for Ctrl and 4 for Alt, so all three together give 7.
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("clicks");

    QTest::newRow("left") << Qt::LeftButton << Qt::KeyboardModifiers() << QPoint(10, 12) << 0 << 1;
    QTest::newRow("left, Shift and Ctrl")
        << Qt::LeftButton << Qt::KeyboardModifiers(Qt::ShiftModifier | Qt::ControlModifier)
        << QPoint(3, 4) << 3 << 1;
    // (39, 29) is the last pixel of the 40 x 30 button, as (0, 0) in the next row is the first.
    QTest::newRow("left, Ctrl") << Qt::LeftButton << Qt::KeyboardModifiers(Qt::ControlModifier)
                                << QPoint(39, 29) << 2 << 1;
    QTest::newRow("right, Alt") << Qt::RightButton << Qt::KeyboardModifiers(Qt::AltModifier)
                                << QPoint(0, 0) << 4 << 0;
    QTest::newRow("middle, Shift, Ctrl and Alt")
        << Qt::MiddleButton
        << Qt::KeyboardModifiers(Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)
        << QPoint(20, 15) << 7 << 0;
}

void tst_MyButton::pressAndReleaseReportButtonModifiersAndPlace()
{
    QFETCH(Qt::MouseButton, button);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(QPoint, pos);
    QFETCH(int, bits);
    QFETCH(int, clicks);

    QSignalSpy pressed(m_button, &MyButton::mousePress);
    QSignalSpy released(m_button, &MyButton::mouseRelease);
    QSignalSpy clicked(m_button, &MyButton::clicked);
    // Separate spies can't tell which signal came first, so all three signals also write to one
    // list.
    QStringList order;
    connect(m_button, &MyButton::mousePress, this, [&] { order << QStringLiteral("press"); });
    connect(m_button, &MyButton::mouseRelease, this, [&] { order << QStringLiteral("release"); });
    connect(m_button, &MyButton::clicked, this, [&] { order << QStringLiteral("click"); });

    // The event takes window coordinates, the signal reports the button's own: (10, 12) is sent as
    // (30, 32) and must come back as (10, 12).
    QTest::mousePress(m_window->windowHandle(), button, modifiers, m_button->pos() + pos);
    QCOMPARE(pressed.size(), 1);
    QCOMPARE(released.size(), 0);
    QCOMPARE(pressed[0], QVariantList({QVariant::fromValue(button), bits, pos.x(), pos.y()}));

    QTest::mouseRelease(m_window->windowHandle(), button, modifiers, m_button->pos() + pos);
    QCOMPARE(pressed.size(), 1);
    QCOMPARE(released.size(), 1);
    QCOMPARE(released[0], QVariantList({QVariant::fromValue(button), bits, pos.x(), pos.y()}));
    // Press and release are reported for every button tried here, a click for the left one alone.
    QCOMPARE(clicked.size(), clicks);
    QStringList expected{QStringLiteral("press"), QStringLiteral("release")};
    if (clicks) expected << QStringLiteral("click");
    QCOMPARE(order, expected);
}

void tst_MyButton::releaseAwayFromTheButtonIsStillReported()
{
    // A held arrow key repeats until its release: the release must arrive wherever the pointer
    // went, and a release away from the key is no click.
    QSignalSpy released(m_button, &MyButton::mouseRelease);
    QSignalSpy clicked(m_button, &MyButton::clicked);
    QTest::mousePress(m_window->windowHandle(), Qt::LeftButton, {}, QPoint(30, 30));
    QTest::mouseMove(m_window->windowHandle(), QPoint(150, 140));
    QTest::mouseRelease(m_window->windowHandle(), Qt::LeftButton, {}, QPoint(150, 140));
    QCOMPARE(released.size(), 1);
    QCOMPARE(released[0][0].value<Qt::MouseButton>(), Qt::LeftButton);
    // The place is still relative to the button and isn't clamped to it: 150 - 20 = 130, well past
    // its width of 40.
    QCOMPARE(released[0][2].toInt(), 150 - m_button->x());
    QCOMPARE(clicked.size(), 0);
}

void tst_MyButton::showsThePressedFaceWhileHeld_data()
{
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::newRow("left") << Qt::LeftButton;
    QTest::newRow("right") << Qt::RightButton;
}

void tst_MyButton::showsThePressedFaceWhileHeld()
{
    QFETCH(Qt::MouseButton, button);
    // Renders the button anew at each call, so it shows the state at that moment.
    const auto face = [&] { return m_button->grab().toImage().pixelColor(10, 10); };
    QCOMPARE(face(), QColor(Qt::red));
    QTest::mousePress(m_window->windowHandle(), button, {}, QPoint(30, 30));
    QCOMPARE(face(), QColor(Qt::blue));
    QTest::mouseRelease(m_window->windowHandle(), button, {}, QPoint(30, 30));
    QCOMPARE(face(), QColor(Qt::red));
}

void tst_MyButton::keysNeverReachTheButton()
{
    // The panel window handles every key itself; a clicked key must not take the focus and so
    // be clicked again by Space or Enter.
    QSignalSpy clicked(m_button, &MyButton::clicked);
    QTest::mouseClick(m_window->windowHandle(), Qt::LeftButton, {}, QPoint(30, 30));
    QCOMPARE(clicked.size(), 1);
    QVERIFY(!m_button->hasFocus());
    // Sent to the window, so the keys go wherever the focus is; the count must stay at the one
    // mouse click.
    for (Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter, Qt::Key_Select})
        QTest::keyClick(m_window->windowHandle(), key);
    QCOMPARE(clicked.size(), 1);
}

void tst_MyButton::overlappingKeysAnswerOnlyOverTheirOwnShape_data()
{
    QTest::addColumn<QPoint>("where"); // in fraKeypad
    QTest::addColumn<int>("key");      // 0..3 btnNav, 4 btnEnter, -1 none

    QTest::newRow("up") << onPad(90, 46) << 0;
    QTest::newRow("down") << onPad(270, 46) << 1;
    QTest::newRow("left") << onPad(180, 46) << 2;
    QTest::newRow("right") << onPad(0, 46) << 3;
    QTest::newRow("enter") << onPad(0, 0) << 4;
    // Inside the up key's rectangle, but on the left key; inside down's, but on the right key.
    QTest::newRow("left, in up's corner") << onPad(145, 50) << 2;
    // Works out to (137, 97), right of and below the centre, where the rectangles of the two keys
    // overlap.
    QTest::newRow("right, in down's corner") << onPad(-35, 50) << 3;
    // In the corners of up's and Enter's rectangles, off every key.
    QTest::newRow("outside the ring") << QPoint(56, 7) << -1;
    // 22 left of and 22 above the centre, so about 31 away from it: nearer than the 46 used for
    // the arrow keys, yet already off Enter.
    QTest::newRow("inside the ring, off Enter") << QPoint(74, 46) << -1;
}

void tst_MyButton::overlappingKeysAnswerOnlyOverTheirOwnShape()
{
    QFETCH(QPoint, where);
    QFETCH(int, key);

    QWidget pad;
    pad.resize(L::fraKeypad.size());
    QList<MyButton *> keys;
    // The order of creation gives the indices the data rows use, with Enter last as 4. Later
    // siblings also lie on top, so by rectangles alone Enter would take the clicks in its corners.
    for (int i = 0; i < 4; ++i) {
        auto *b = new MyButton(&pad);
        b->setGeometry(L::btnNav[i]);
        // The index is captured by value because the button can call this function after the loop
        // has ended.
        b->setPictures([i](bool d, qreal r) { return PanelArt::navButton(i, d, r); });
        keys << b;
    }
    auto *enter = new MyButton(&pad);
    enter->setGeometry(L::btnEnter);
    enter->setPictures(&PanelArt::enterButton);
    keys << enter;
    pad.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pad));

    QList<std::shared_ptr<QSignalSpy>> spies;
    // A QSignalSpy can't be copied, so the list holds shared pointers to them.
    for (MyButton *b : keys)
        spies << std::make_shared<QSignalSpy>(b, &MyButton::mousePress);
    QTest::mouseClick(pad.windowHandle(), Qt::LeftButton, {}, where);
    // Every key is checked, so a click that reaches a second key fails as well. With key at -1 no
    // index matches and all counts must be 0.
    for (int i = 0; i < keys.size(); ++i)
        QVERIFY2(spies[i]->size() == (i == key ? 1 : 0), qPrintable(QString::number(i)));
}

QTEST_MAIN(tst_MyButton)
#include "tst_mybutton.moc"

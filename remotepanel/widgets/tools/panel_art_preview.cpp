// panel-art-preview: lays the panel's artwork, keys, lamps and LCD out as the panel window does,
// for looking at them. --grab renders the window to a PNG file and exits; --glyphs writes the
// whole LCD character set as a 16 x 16 table.

#include "ArtPicture.h"
#include "LcdFont.h"
#include "LcdSurface.h"
#include "MyButton.h"
#include "PanelArt.h"
#include "PanelLayout.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QLoggingCategory>
#include <QPainter>
#include <QWidget>

Q_LOGGING_CATEGORY(lcPreview, "remotepanel.preview")

using namespace remotepanel;
namespace L = PanelLayout;

namespace {

// Text with \xNN escapes to bytes, so any code can be put on the LCD from a shell.
QByteArray unescape(const QString &text)
{
    const QByteArray in = text.toLatin1();
    QByteArray out;
    for (qsizetype i = 0; i < in.size(); ++i) {
        // An escape needs both digits present, so a trailing "\x7" is copied as it stands. In
        // "5\xDFC" the backslash is at index 1: DF becomes one byte, i moves to 4, the loop steps
        // to 5, and C stays text.
        if (in[i] == '\\' && i + 3 < in.size() && in[i + 1] == 'x') {
            bool ok = false;
            const int code = in.mid(i + 2, 2).toInt(&ok, 16);
            // Two characters that are not a hex number fall through, and the backslash is copied
            // like any other byte.
            if (ok) {
                out.append(char(code));
                i += 3;
                continue;
            }
        }
        out.append(in[i]);
    }
    return out;
}

QWidget *frame(QWidget *parent, const QRect &place)
{
    auto *w = new QWidget(parent);
    w->setGeometry(place);
    return w;
}

// The geometry is set before the pictures so that setPictures() builds the button's mask at the
// final size.
MyButton *button(QWidget *parent, const QRect &place, MyButton::PictureSource faces, bool down)
{
    auto *b = new MyButton(parent);
    b->setGeometry(place);
    b->setPictures(std::move(faces));
    b->setDown(down);
    return b;
}

ArtPicture *picture(QWidget *parent, const QRect &place, ArtPicture::Source source)
{
    auto *p = new ArtPicture(std::move(source), parent);
    p->setGeometry(place);
    return p;
}

// The constructor builds the whole window, and parent widgets own what it creates. Siblings stack
// in the order they are created, so backgrounds come first and the pictures that lie on them
// later.
class Preview : public QWidget
{
public:
    Preview(const QByteArray &line1, const QByteArray &line2, int lampBits, bool pressed)
    {
        setWindowFlags(Qt::FramelessWindowHint);
        setFixedSize(L::WindowSize);
        setWindowTitle(QStringLiteral("TQV318 User Interface (KPS902)"));

        QWidget *frame1 = frame(this, L::Frame1);
        picture(frame1, L::Image4, PanelArt::lcdBezel);
        auto *lcd = new LcdSurface(frame1);
        // Only the position is set; the surface's own size hint, 341 x 86, matches picLCD.
        lcd->move(L::picLCD.topLeft());
        lcd->setLines(line1, line2);

        QWidget *keypad = frame(this, L::fraKeypad);
        // The keypad paints its own plain background. The other two frames are left unfilled, so
        // the window's face shows through wherever their children do not cover it.
        keypad->setAutoFillBackground(true);
        QPalette pal = keypad->palette();
        pal.setColor(QPalette::Window, QColor::fromRgb(L::WindowColor));
        keypad->setPalette(pal);
        // The index is captured by value because the button calls its source on later paints,
        // after the loop has ended. Neighbouring keys overlap: up and left share x 54 to 73 and y
        // 26 to 45, where the masks decide which one takes a click.
        for (int i = 0; i < 4; ++i)
            button(
                keypad, L::btnNav[i], [i](bool d, qreal r) { return PanelArt::navButton(i, d, r); },
                pressed);
        button(keypad, L::btnEnter, PanelArt::enterButton, pressed);
        button(keypad, L::btnEscape, PanelArt::escapeButton, pressed);
        // Setup and Exit are created after the keypad frame because they reach into it: they cover
        // y 17 to 40 and the frame starts at y 24. Made earlier, they would be partly hidden by
        // its filled background.
        button(this, L::btnSetup, PanelArt::setupButton, pressed);
        MyButton *exit = button(this, L::btnExit, PanelArt::exitButton, pressed);
        connect(exit, &MyButton::clicked, this, &QWidget::close);

        QWidget *frame2 = frame(this, L::Frame2);
        picture(frame2, L::Image1, PanelArt::lowerPanel);
        button(frame2, L::btnReset, PanelArt::resetButton, pressed);
        button(frame2, L::btnStart, PanelArt::startButton, pressed);
        // The default bits, 11, are 1 + 2 + 8: the fault lamp is fitted and lit, Pass is lit, and
        // N-fail and P-fail stay dark. Bit 1 without bit 0 shows no fault lamp at all, since its
        // lit picture needs both.
        const struct
        {
            QRect place;
            PanelArt::Lamp lamp;
            bool unlitShown;
            bool litShown;
        } lamps[] = {
            {L::imgLedNfail, PanelArt::Lamp::Nfail, true, bool(lampBits & 4)},
            {L::imgLedPass, PanelArt::Lamp::Pass, true, bool(lampBits & 8)},
            {L::imgLedPfail, PanelArt::Lamp::Pfail, true, bool(lampBits & 16)},
            {L::imgLedFault, PanelArt::Lamp::Fault, bool(lampBits & 1), (lampBits & 3) == 3},
        };
        for (const auto &l : lamps) {
            const PanelArt::Lamp which = l.lamp;
            // The unlit picture is created before the lit one, so the lit one covers it when both
            // are visible.
            picture(frame2, l.place, [which](qreal r) {
                return PanelArt::lamp(which, false, r);
            })->setVisible(l.unlitShown);
            picture(frame2, l.place, [which](qreal r) {
                return PanelArt::lamp(which, true, r);
            })->setVisible(l.litShown);
        }
        picture(frame2, L::imgFaultSymbol, PanelArt::faultSymbol)->setVisible(lampBits & 1);
        picture(frame2, L::imgPassSymbol, PanelArt::passSymbol);
        picture(frame2, L::lblNfailCaption, PanelArt::nfailCaption);
        picture(frame2, L::lblPfailCaption, PanelArt::pfailCaption);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // The ratio is read at each paint, so a window moved to a screen of another density gets a
        // matching picture.
        QPainter p(this);
        p.drawPixmap(rect(), PanelArt::instrumentFace(devicePixelRatioF()));
    }
};

QImage glyphSheet(qreal dpr)
{
    // Sixteen codes a row, each row drawn as one LCD line.
    const int rows = 16;
    // Eight surfaces of two lines stack up to 8 x 86 = 688 logical pixels. The image starts
    // uninitialised, and the backgrounds drawn by LcdSurface::paint fill it.
    QImage sheet(QSize(LcdSurface::Width, rows / 2 * LcdSurface::Height) * dpr,
                 QImage::Format_RGB32);
    // Set before the painter opens, so that the drawing below can use logical coordinates.
    sheet.setDevicePixelRatio(dpr);
    QPainter p(&sheet);
    for (int row = 0; row < rows; row += 2) {
        QByteArray upper, lower;
        for (int c = 0; c < 16; ++c) {
            // For row 4 the upper line holds codes 0x40 to 0x4F and the lower one 0x50 to 0x5F,
            // drawn at y = 4 / 2 * 86 = 172.
            upper.append(char(row * 16 + c));
            lower.append(char((row + 1) * 16 + c));
        }
        p.save();
        p.translate(0, row / 2 * LcdSurface::Height);
        LcdSurface::paint(p, upper, lower);
        p.restore();
    }
    return sheet;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Shows the remote panel's artwork."));
    parser.addHelpOption();
    const QCommandLineOption grab(QStringLiteral("grab"),
                                  QStringLiteral("Render the window to <file> (PNG) and exit."),
                                  QStringLiteral("file"));
    const QCommandLineOption glyphs(
        QStringLiteral("glyphs"), QStringLiteral("Write the LCD character set to <file> and exit."),
        QStringLiteral("file"));
    // The doubled backslash leaves \xDF in the text for unescape(), which turns it into one byte;
    // the default then fills 14 of the 16 cells.
    const QCommandLineOption line1(QStringLiteral("line1"),
                                   QStringLiteral("Upper LCD line; \\xNN gives any byte."),
                                   QStringLiteral("text"), QStringLiteral("Ready   12.5\\xDFC"));
    const QCommandLineOption line2(QStringLiteral("line2"), QStringLiteral("Lower LCD line."),
                                   QStringLiteral("text"),
                                   QStringLiteral("\\x7E"
                                                  "R=4.7k\\x9B \\xB1"
                                                  "2\\xB5"
                                                  "A"));
    const QCommandLineOption lamps(QStringLiteral("lamps"),
                                   QStringLiteral("Lamp bits (bit 0 fault fitted, 1 fault, 2 "
                                                  "N-fail, 3 pass, 4 P-fail)."),
                                   QStringLiteral("bits"), QStringLiteral("11"));
    const QCommandLineOption pressed(QStringLiteral("pressed"),
                                     QStringLiteral("Show every key pressed."));
    parser.addOptions({grab, glyphs, line1, line2, lamps, pressed});
    parser.process(app);

    // Checked first, so --glyphs wins over --grab and no window is built.
    if (parser.isSet(glyphs)) {
        const QString file = parser.value(glyphs);
        if (!glyphSheet(app.devicePixelRatio()).save(file, "PNG")) {
            qCCritical(lcPreview) << "cannot write" << file;
            return 1;
        }
        return 0;
    }

    bool ok = false;
    // Base 0 follows the C prefixes: 0x1F sets all five bits, and 010 means 8.
    const int bits = parser.value(lamps).toInt(&ok, 0);
    if (!ok) {
        qCCritical(lcPreview) << "lamp bits must be a number:" << parser.value(lamps);
        // Exit code 2 marks a bad option value, 1 a file that could not be written.
        return 2;
    }
    Preview window(unescape(parser.value(line1)), unescape(parser.value(line2)), bits,
                   parser.isSet(pressed));
    window.show();
    if (parser.isSet(grab)) {
        const QString file = parser.value(grab);
        // grab() paints the widget tree itself, so the picture is saved without entering the event
        // loop.
        if (!window.grab().save(file, "PNG")) {
            qCCritical(lcPreview) << "cannot write" << file;
            return 1;
        }
        return 0;
    }
    return app.exec();
}

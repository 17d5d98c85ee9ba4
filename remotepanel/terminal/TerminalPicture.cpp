#include "TerminalPicture.h"

#include <QFontDatabase>
#include <QGlyphRun>
#include <QKeyEvent>
#include <QPainter>
#include <cstring>

namespace remotepanel {

namespace {
constexpr QRgb Background = 0x000000;
constexpr QRgb TextColour = 0x00FF00;

// The line is 8-bit text: Latin-1, with the control codes that are printed shown as blanks.
QChar glyph(char c)
{
    const uchar u = uchar(c);
    if (u < 0x20 || (u >= 0x7F && u < 0xA0)) return QLatin1Char(' ');
    return QLatin1Char(c);
}
} // namespace

TerminalPicture::TerminalPicture(QWidget *parent) : QFrame(parent)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(9.75);
    font.setStyleHint(QFont::TypeWriter);
    setFont(font);
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(2);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::IBeamCursor);
    m_repaint.setSingleShot(true);
    m_repaint.setInterval(20);
    connect(&m_repaint, &QTimer::timeout, this, [this] {
        update(m_dirty);
        m_dirty = QRect();
    });
    const QFontMetrics fm(font);
    m_ascent = fm.ascent();
    m_lineHeight = fm.height();
    m_cell = fm.horizontalAdvance(QLatin1Char('W'));
    m_rawFont = QRawFont::fromFont(font);
    for (int i = 0; i < 256; ++i) {
        const QList<quint32> g = m_rawFont.glyphIndexesForString(QString(glyph(char(i))));
        m_glyph[i] = g.isEmpty() ? 0 : g.first();
    }
}

int TerminalPicture::textHeight(const QString &) const
{
    return QFontMetrics(font()).height();
}

int TerminalPicture::textWidth(const QString &sample) const
{
    return int(sample.size()) * m_cell;
}

void TerminalPicture::print(char c)
{
    if (m_run.isEmpty()) {
        m_runAt = m_pen;
        m_runWidth = 0;
    }
    m_run.append(m_glyph[uchar(c)]);
    // Shown soon even when no line end follows (a prompt).
    changed(QRect(m_pen, QSize(m_cell, m_lineHeight)));
    m_runWidth += m_cell;
    m_pen.rx() += m_cell;
}

void TerminalPicture::flush()
{
    if (m_run.isEmpty()) return;
    const QRect cells(m_runAt, QSize(m_runWidth, m_lineHeight));
    QPainter p(&m_image);
    p.setClipRect(QRect(QPoint(0, m_offset), logicalSize()));
    p.translate(0, m_offset);
    // Text drawn over text replaces it, as a terminal's character cell does.
    p.fillRect(cells, QColor::fromRgb(Background));
    p.setPen(QColor::fromRgb(TextColour));
    QList<QPointF> positions;
    positions.reserve(m_run.size());
    for (qsizetype i = 0; i < m_run.size(); ++i)
        positions.append(QPointF(qreal(i * m_cell), 0));
    QGlyphRun run;
    run.setRawFont(m_rawFont);
    run.setGlyphIndexes(m_run);
    run.setPositions(positions);
    p.drawGlyphRun(QPointF(m_runAt.x(), m_runAt.y() + m_ascent), run);
    p.end();
    changed(cells);
    m_run.clear();
}

void TerminalPicture::lineEnd()
{
    flush();
    m_pen = QPoint(0, m_pen.y() + m_lineHeight);
}

void TerminalPicture::setPen(const QPoint &pen)
{
    flush();
    m_pen = pen;
}

void TerminalPicture::clear()
{
    m_run.clear();
    m_image.fill(Background);
    m_offset = 0;
    m_pen = QPoint(0, 0);
    changed(QRect(QPoint(0, 0), logicalSize()));
}

void TerminalPicture::settle()
{
    if (m_offset == 0) return;
    std::memmove(m_image.scanLine(0), m_image.constScanLine(m_offset),
                 size_t(m_image.bytesPerLine()) * size_t(m_height));
    m_offset = 0;
}

void TerminalPicture::blockCopy(const QRect &source, const QPoint &target)
{
    flush();
    const QRect picture(QPoint(0, 0), logicalSize());
    const QRect from = source & picture;
    const QRect to = QRect(target, from.size()) & picture;
    if (to.isEmpty()) return;
    const qsizetype stride = m_image.bytesPerLine();
    const int dy = from.y() - to.y();
    if (from.x() == 0 && to.x() == 0 && from.width() == picture.width() && dy > 0 &&
        from.bottom() == picture.bottom() && to.y() == 0) {
        // The whole picture up by dy: the bottom dy rows stay as they were, so they are
        // copied into the room below before the picture's window moves down over them.
        if (m_offset + dy > m_image.height() - m_height) settle();
        std::memcpy(m_image.scanLine(m_offset + m_height),
                    m_image.constScanLine(m_offset + m_height - dy), size_t(stride) * size_t(dy));
        m_offset += dy;
    } else if (from.x() == 0 && to.x() == 0 && from.width() == picture.width()) {
        std::memmove(m_image.scanLine(to.y() + m_offset),
                     m_image.constScanLine(from.y() + m_offset),
                     size_t(stride) * size_t(to.height()));
    } else {
        settle();
        const QImage piece = m_image.copy(from);
        QPainter p(&m_image);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(to.topLeft(), piece, QRect(QPoint(0, 0), to.size()));
    }
    changed(to);
}

QImage TerminalPicture::image()
{
    flush();
    return m_image.copy(QRect(QPoint(0, m_offset), logicalSize()));
}

void TerminalPicture::changed(const QRect &rect)
{
    m_dirty |= rect.translated(contentsRect().topLeft());
    if (!m_repaint.isActive()) m_repaint.start();
}

bool TerminalPicture::event(QEvent *event)
{
    // Tab and Backtab too: every key goes to the loader, none moves the focus.
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        emit keyPressed(key->text());
        key->accept();
        return true;
    }
    return QFrame::event(event);
}

void TerminalPicture::paintEvent(QPaintEvent *event)
{
    flush();
    QFrame::paintEvent(event);
    QPainter p(this);
    const QRect inner = contentsRect();
    p.drawImage(inner.topLeft(), m_image, QRect(QPoint(0, m_offset), logicalSize()));
}

void TerminalPicture::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    flush();
    const QSize size = contentsRect().size().expandedTo(QSize(1, 1));
    if (size == logicalSize()) return;
    // As much room again below the picture as it is high.
    QImage next(size.width(), 2 * size.height(), QImage::Format_RGB32);
    next.fill(Background);
    if (!m_image.isNull()) {
        QPainter p(&next);
        p.drawImage(QPoint(0, 0), m_image, QRect(QPoint(0, m_offset), logicalSize()));
    }
    m_image = std::move(next);
    m_height = size.height();
    m_offset = 0;
}

void TerminalPicture::mouseDoubleClickEvent(QMouseEvent *event)
{
    event->accept();
    emit doubleClicked();
}

} // namespace remotepanel

#include "SessionSource.h"

#include "PanelSnapshot.h"

#include <optional>

namespace remotepanel::web {

namespace {

constexpr int ShiftCtrl = 3;

PanelKey panelKey(PadKey key)
{
    switch (key) {
    case PadKey::Up: return PanelKey::Up;
    case PadKey::Down: return PanelKey::Down;
    case PadKey::Left: return PanelKey::Left;
    case PadKey::Right: return PanelKey::Right;
    case PadKey::Enter: return PanelKey::Enter;
    case PadKey::Escape: return PanelKey::Escape;
    case PadKey::Start: return PanelKey::Start;
    case PadKey::Reset: return PanelKey::Reset;
    }
    return PanelKey::Enter;
}

// The desktop window's key table.
std::optional<PanelKey> keyboardKeyOf(int code)
{
    switch (code) {
    case 13: return PanelKey::Enter;
    case 27: return PanelKey::Escape;
    case 35: return PanelKey::Reset;
    case 36: return PanelKey::Start;
    case 37: return PanelKey::Left;
    case 38: return PanelKey::Up;
    case 39: return PanelKey::Right;
    case 40: return PanelKey::Down;
    default: return std::nullopt;
    }
}

} // namespace

SessionSource::SessionSource(PanelSession &session, QObject *parent)
    : PanelSource(parent), m_session(session)
{
    connect(&session, &PanelSession::displayChanged, this, &PanelSource::displayChanged);
    connect(&session, &PanelSession::linkStateChanged, this, &PanelSource::displayChanged);
}

DisplayState SessionSource::display() const
{
    const PanelDisplay d = m_session.display();
    const LinkStatus link = m_session.linkStatus();
    return {d.line1.left(16), d.line2.left(16), d.lamps, link.ok() ? QString() : link.sentence};
}

QImage SessionSource::snapshot() const
{
    // Drawn by a panel view of its own, so it needs no window on a screen.
    return PanelSnapshot::render(m_session.display());
}

QString SessionSource::displayText() const
{
    return m_session.display().text();
}

void SessionSource::padKey(PadKey key, bool down, int modifiers)
{
    const PanelKey k = panelKey(key);
    switch (key) {
    case PadKey::Enter:
    case PadKey::Start:
    case PadKey::Reset:
        // These act on their click, which ends with the release.
        if (!down) m_session.pressKey(k);
        return;
    case PadKey::Up:
        // Shift and Ctrl on the up key is the service key; its release is the up key's.
        if (down && modifiers == ShiftCtrl) return m_session.pressKey(PanelKey::Service);
        [[fallthrough]];
    default:
        return down ? m_session.pressKey(k) : m_session.releaseKey(k);
    }
}

void SessionSource::keyboardKey(int code, bool down, int modifiers)
{
    const auto key = keyboardKeyOf(code);
    if (!key) return; // the window does nothing with other keys either
    if (down)
        m_session.pressKey(*key == PanelKey::Up && modifiers == ShiftCtrl ? PanelKey::Service : *key,
                           KeyRepeat::BySender);
    else
        m_session.releaseKey(*key, KeyRepeat::BySender);
}

} // namespace remotepanel::web

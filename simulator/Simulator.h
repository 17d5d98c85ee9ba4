#pragma once

#include "ControlCommand.h"
#include "FlashLoader.h"
#include "Instrument.h"
#include "LineSettings.h"
#include "Link.h"
#include "Transmitter.h"
#include "WireDelay.h"
#include "ZelbusCodec.h"
#include "ZelbusResponder.h"

#include <QObject>
#include <memory>

namespace tqvsim {

// Routes the line between the instrument and its flash loader, and applies the faults that
// the control input asks for.
class Simulator : public QObject
{
    Q_OBJECT
public:
    struct Config
    {
        LineSettings line;
        int latencyMs = 0;
        bool wireTime = false;
        bool startInLoader = false;
        Instrument::Config instrument;
        FlashLoader::Config loader;
    };

    Simulator(const Config &config, std::unique_ptr<Link> link, QObject *parent = nullptr);
    ~Simulator() override;

    bool start(QString *error);
    void stop();

    // Carries out one control command; the text is the reply line(s), "ok..." or "error: ...".
    QString execute(const ControlCommand &command);

    Instrument &instrument() { return m_instrument; }

signals:
    // The link is open (again); the text names it, e.g. "COM1 -> /dev/pts/7".
    void ready(const QString &description);
    void quitRequested();

private:
    enum class Mode { Instrument, Loader };

    void onReceived(const QByteArray &bytes);
    void onClientPresence(bool present);
    void handleFrame(const zelbus::Frame &frame);
    QByteArray onTheWire(const QByteArray &bytes, const LineSettings &sentAs) const;
    void enterLoader();
    void enterInstrument(const QString &firmware);
    QString status() const;

    Config m_config;
    std::unique_ptr<Link> m_link;
    Instrument m_instrument;
    ZelbusResponder m_responder;
    FlashLoader m_loader;
    Transmitter m_transmitter;
    // What the loader receives, at the line's time (the loader's answers depend on it).
    WireDelay m_wireIn;
    zelbus::BlockDecoder m_decoder;
    Mode m_mode = Mode::Instrument;
    std::optional<LineSettings> m_lastClientLine;

    // Faults on demand.
    bool m_nakNext = false;
    bool m_badCcNext = false;
    bool m_muted = false;
    QByteArray m_strayNext;
    int m_slowMs = 0;

    int m_blocks = 0;
    qint64 m_rxBytes = 0;
};

} // namespace tqvsim

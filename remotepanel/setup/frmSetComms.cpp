#include "frmSetComms.h"

#include "ArtPicture.h"
#include "ConfigureLink.h"
#include "MyButton.h"
#include "NumericText.h"
#include "PortDescription.h"
#include "ProgramMessage.h"
#include "SetupArt.h"
#include "SharedValues.h"
#include "ShellRoutines.h"
#include "StoredSettings.h"
#include "VersionInfo.h"
#include "cRegistry.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFocusEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QStandardItemModel>
#include <buslink/PortAccess.h>
#include <buslink/SerialDeviceMap.h>

namespace remotepanel {

namespace {

const QString serialComm = QStringLiteral("HARDWARE\\DEVICEMAP\\SERIALCOMM");
const QString com = QStringLiteral("COM");
constexpr QRgb addedColor = 0xff00c000;
constexpr QRgb removedColor = 0xffff0000;

QFont captionFont(qreal points)
{
    QFont f = QApplication::font();
    f.setPointSizeF(points);
    f.setBold(true);
    return f;
}

// The number after "COM" in a port text.
double portNumberOf(const QString &text)
{
    return NumericText::numericValue(QStringView(text).mid(3));
}

// The port list; an entry's tooltip (what the port stands for) is worked out when it is shown,
// not each time the list is filled.
class PortListModel : public QStandardItemModel
{
public:
    using QStandardItemModel::QStandardItemModel;
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role == Qt::ToolTipRole && index.isValid())
            return PortDescription::describePort(NumericText::saturate16(
                portNumberOf(QStandardItemModel::data(index, Qt::DisplayRole).toString())));
        return QStandardItemModel::data(index, role);
    }
};

bool validatesOn(Qt::FocusReason reason)
{
    // Leaving for the box's own list, a message box or another window is not leaving the box.
    return reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason &&
           reason != Qt::MenuBarFocusReason;
}

} // namespace

frmSetComms::frmSetComms(QWidget *owner, Hooks hooks, RegistryStore *registry)
    : QDialog(owner, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_hooks(std::move(hooks)), m_registry(registry ? *registry : RegistryStore::system())
{
    setWindowTitle(QStringLiteral(" Setup Communications"));
    setObjectName(QStringLiteral("frmSetComms"));
    setModal(true);
    setFixedSize(326, 174);
    buildControls();

    // The load sequence.
    m_lblApp->setText(VersionInfo::productAndVersion());
    LoadControls();
    m_firstScan = true;
    m_timer1.setInterval(100);
    connect(&m_timer1, &QTimer::timeout, this, &frmSetComms::ScanPorts);
    m_timer1.start();
}

frmSetComms::~frmSetComms() = default;

void frmSetComms::buildControls()
{
    const auto label = [this](const QString &text, const QRect &place, QWidget *parent) {
        auto *l = new QLabel(text, parent);
        l->setGeometry(place);
        l->setFont(captionFont(8.25));
        l->setAttribute(Qt::WA_TranslucentBackground);
        return l;
    };
    const auto list = [this](const QStringList &items, const QRect &place, const QString &tip) {
        auto *box = new QComboBox(this);
        box->addItems(items);
        box->setGeometry(place);
        box->setToolTip(tip);
        return box;
    };

    m_image1 = new ArtPicture(&SetupArt::header, this);
    m_image1->setGeometry(QRect(QPoint(0, 0), SetupArt::HeaderSize));

    m_label1 = label(QStringLiteral("ID"), {16, 13, 33, 17}, this);
    m_txtDeviceAddress = new QLineEdit(this);
    m_txtDeviceAddress->setObjectName(QStringLiteral("txtDeviceAddress"));
    m_txtDeviceAddress->setGeometry(16, 48, 27, 21);
    m_txtDeviceAddress->setMaxLength(3);
    m_txtDeviceAddress->setToolTip(QStringLiteral("Instrument I/D (Address)"));
    QPalette idColours = m_txtDeviceAddress->palette();
    idColours.setColor(QPalette::Base, QColor::fromRgb(0xcae1fc));
    m_txtDeviceAddress->setPalette(idColours);
    m_txtDeviceAddress->setTextMargins(0, 0, 0, 0);
    m_txtDeviceAddress->installEventFilter(this);

    m_label4 = label(QStringLiteral("COM Port"), {72, 13, 73, 17}, this);
    m_cbPortSelect = list({}, {72, 48, 73, 21}, QStringLiteral("Select Comms Port"));
    m_cbPortSelect->setObjectName(QStringLiteral("cbPortSelect"));
    m_cbPortSelect->setModel(new PortListModel(m_cbPortSelect));
    m_cbPortSelect->setEditable(true);
    m_cbPortSelect->setInsertPolicy(QComboBox::NoInsert);
    // Completing "c" to "COM10" while the user types a port would fight the validation.
    m_cbPortSelect->setCompleter(nullptr);
    m_cbPortSelect->installEventFilter(this);
    connect(m_cbPortSelect, &QComboBox::activated, this, &frmSetComms::portChosen);

    m_label2 = label(QStringLiteral("Baud Rate"), {154, 13, 65, 17}, this);
    m_cbBaudSelect =
        list(LinkConfig::baudList(), {154, 48, 73, 21}, QStringLiteral("Select Comms Rate"));
    m_cbBaudSelect->setObjectName(QStringLiteral("cbBaudSelect"));
    connect(m_cbBaudSelect, &QComboBox::activated, this, &frmSetComms::baudChosen);

    m_label3 = label(QStringLiteral("Data/Parity"), {236, 13, 73, 17}, this);
    m_cbParitySelect = list(LinkConfig::dataParityList(), {236, 48, 73, 21},
                            QStringLiteral("Select Comms Parity"));
    m_cbParitySelect->setObjectName(QStringLiteral("cbParitySelect"));
    connect(m_cbParitySelect, &QComboBox::activated, this, &frmSetComms::parityChosen);

    m_frame1 = new QGroupBox(this);
    m_frame1->setGeometry(16, 80, 293, 67);

    m_btnDone = new MyButton(m_frame1);
    m_btnDone->setObjectName(QStringLiteral("btnDone"));
    m_btnDone->setGeometry(112, 20, 65, 33);
    m_btnDone->setText(QStringLiteral("Done"));
    m_btnDone->setAttribute(Qt::WA_Hover); // repaint as the pointer comes and goes
    // Reached with Tab and pressed with Space; a click leaves the focus where it was.
    m_btnDone->setFocusPolicy(Qt::TabFocus);
    m_btnDone->setPictures([button = m_btnDone](bool pressed, qreal dpr) {
        return SetupArt::doneFace(button->text(), pressed, button->underMouse(), button->hasFocus(),
                                  dpr);
    });
    connect(m_btnDone, &MyButton::clicked, this, &frmSetComms::btnDone_Click);

    m_lblPortChange = label(QString(), {192, 32, 89, 25}, m_frame1);
    m_lblPortChange->setObjectName(QStringLiteral("lblPortChange"));
    m_lblPortChange->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_lblPortChange->setToolTip(QStringLiteral("Double-click to open the serial device map"));
    m_lblPortChange->installEventFilter(this);

    m_lblApp = label(QString(), {16, 153, 289, 17}, this);
    m_lblApp->setObjectName(QStringLiteral("lblApp"));
    m_lblApp->setFont(captionFont(9.75));
}

void frmSetComms::placeBeside(const QWidget *panel)
{
    const QScreen *screen = panel->screen();
    if (!screen) return;
    const QRect room = screen->availableGeometry();
    const QRect beside = panel->frameGeometry();
    // The window manager's frame is not known before the dialog is shown: allow for one.
    const QSize outer = size() + QSize(8, 30);
    constexpr int gap = 8;
    for (const int x : {beside.right() + 1 + gap, beside.left() - gap - outer.width()}) {
        const QRect place(QPoint(x, beside.top()), outer);
        if (room.contains(place)) {
            move(place.topLeft());
            return;
        }
    }
}

QString frmSetComms::get2digit(int16_t number)
{
    return NumericText::twoDigits(number);
}

void frmSetComms::LoadControls()
{
    const SharedValues &v = shared();
    FillPortList();
    m_txtDeviceAddress->setText(get2digit(v.DeviceId));
    // A stored index outside a list (only a hand-edited store holds one) shows no entry and is
    // kept until the user chooses one.
    if (v.BaudIndex >= 0 && v.BaudIndex < m_cbBaudSelect->count()) {
        m_cbBaudSelect->setCurrentIndex(v.BaudIndex);
        baudChosen(v.BaudIndex);
    } else {
        m_cbBaudSelect->setCurrentIndex(-1);
    }
    if (v.ParityIndex >= 0 && v.ParityIndex < m_cbParitySelect->count()) {
        m_cbParitySelect->setCurrentIndex(v.ParityIndex);
        parityChosen(v.ParityIndex);
    } else {
        m_cbParitySelect->setCurrentIndex(-1);
    }
}

// The data of every value of the serial device map, upper-cased, in the map's order.
QStringList frmSetComms::serialCommPorts()
{
    cRegistry reg(m_registry);
    reg.setClassKey(HKEY_LOCAL_MACHINE);
    reg.setSectionKey(serialComm);
    QStringList names;
    int32_t count = 0;
    reg.EnumerateValues(names, count);
    QStringList ports;
    ports.reserve(count);
    for (const QString &name : std::as_const(names)) {
        reg.setValueKey(name);
        reg.setValueType(REG_SZ);
        ports.append(reg.Value().toString().toUpper());
    }
    return ports;
}

void frmSetComms::addPortEntry(const QString &text)
{
    int at = 0;
    while (at < m_cbPortSelect->count() &&
           QString::compare(m_cbPortSelect->itemText(at), text, Qt::CaseInsensitive) <= 0)
        ++at;
    m_cbPortSelect->insertItem(at, text);
}

void frmSetComms::FillPortList()
{
    const QString current = com + QString::number(shared().PortNumber);
    m_cbPortSelect->clear();
    addPortEntry(current);
    for (const QString &port : serialCommPorts()) {
        if (port == current || !port.startsWith(com)) continue;
        // Only ports the dialog accepts are offered: COM0 or COM-3 would be refused on leaving.
        const double n = portNumberOf(port);
        if (n < 1 || n > MaxListedPort) continue;
        addPortEntry(port);
    }
    const int index = m_cbPortSelect->findText(current, Qt::MatchExactly | Qt::MatchCaseSensitive);
    m_cbPortSelect->setCurrentIndex(index);
    portChosen(index);
}

void frmSetComms::portChosen(int index)
{
    if (index < 0) return;
    shared().PortNumber = NumericText::saturate16(portNumberOf(m_cbPortSelect->itemText(index)));
}

void frmSetComms::baudChosen(int index)
{
    if (index >= 0) shared().BaudIndex = int16_t(index);
}

void frmSetComms::parityChosen(int index)
{
    if (index >= 0) shared().ParityIndex = int16_t(index);
}

bool frmSetComms::validatePort()
{
    const QString t = m_cbPortSelect->currentText().toUpper();
    const double n = t.startsWith(com) ? portNumberOf(t) : NumericText::numericValue(t);
    shared().PortNumber = NumericText::saturate16(n);
    if (n >= 1 && n <= MaxListedPort) {
        m_cbPortSelect->setEditText(com + QString::number(int(n)));
        return true;
    }
    ProgramMessage::show(this, QMessageBox::Warning,
                         QStringLiteral("Invalid port entry\nOnly COM1 to COM16 are allowed."));
    m_cbPortSelect->setFocus(Qt::OtherFocusReason);
    return false;
}

void frmSetComms::validateId()
{
    const double n = NumericText::numericValue(m_txtDeviceAddress->text());
    m_txtDeviceAddress->setText(NumericText::twoDigits(n));
    shared().DeviceId =
        NumericText::saturate16(NumericText::numericValue(m_txtDeviceAddress->text()));
}

bool frmSetComms::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusOut &&
        validatesOn(static_cast<QFocusEvent *>(event)->reason())) {
        if (watched == m_cbPortSelect) {
            // Deferred: the new focus is settled first, and then taken back when refused.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (!m_unloaded && !m_cbPortSelect->hasFocus() && isVisible()) validatePort();
                },
                Qt::QueuedConnection);
        } else if (watched == m_txtDeviceAddress) {
            validateId();
        }
    } else if (event->type() == QEvent::MouseButtonDblClick && watched == m_lblPortChange) {
        lblPortChange_DblClick();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void frmSetComms::ScanPorts()
{
    if (m_firstScan) m_portPresent.fill(false);
    std::array<bool, 256> previous{};
    for (int n = 1; n <= 255; ++n) {
        previous[size_t(n)] = m_portPresent[size_t(n)];
        m_portPresent[size_t(n)] = false;
    }
    for (const QString &port : serialCommPorts()) {
        if (!port.startsWith(com)) continue;
        // Numbers the map cannot hold (COM0, COM256, COM-3) are not ports: ignored.
        const double n = portNumberOf(port);
        if (n >= 1 && n <= 255) m_portPresent[size_t(n)] = true;
    }
    int added = 0;
    int removed = 0;
    for (int n = 1; n <= 255; ++n) {
        if (m_portPresent[size_t(n)] == previous[size_t(n)]) continue;
        (m_portPresent[size_t(n)] ? added : removed) = n;
    }
    if (!m_firstScan && (added || removed)) {
        QPalette pal = m_lblPortChange->palette();
        pal.setColor(QPalette::WindowText, QColor::fromRgb(added ? addedColor : removedColor));
        m_lblPortChange->setPalette(pal);
        m_lblPortChange->setText(com + QString::number(added ? added : removed));
        FillPortList();
    }
    m_firstScan = false;
}

QString frmSetComms::deviceManagerCommand()
{
    const QString own =
        StoredSettings::GetSetting(StoredSettings::SettingsApp, StoredSettings::SettingsSection,
                                   QStringLiteral("Device Manager"), QString());
    if (!own.trimmed().isEmpty()) return own;
    return QStringLiteral("xdg-open ") +
           ShellRoutines::quoteArgument(buslink::SerialDeviceMap::folder());
}

void frmSetComms::lblPortChange_DblClick()
{
    auto work = [self = QPointer<frmSetComms>(this), command = deviceManagerCommand()] {
        const bool started = ShellRoutines::RunAndWait(command);
        if (self) emit self->deviceManagerClosed(started);
    };
    if (m_hooks.runOutside)
        m_hooks.runOutside(std::move(work));
    else
        work();
}

void frmSetComms::btnDone_Click()
{
    if (m_unloaded) return;
    // Done takes the focus from whichever box had it: both are checked as on leaving them.
    validateId();
    // A refused port entry keeps the dialog open: storing it would keep a port it refuses.
    if (!validatePort()) return;
    unload();
}

void frmSetComms::unload()
{
    if (m_unloaded) return;
    m_unloaded = true;
    m_timer1.stop();
    // Not stored is said, and the choice still applies to this run.
    const QString notStored = StoredSettings::WriteLinkSettings();
    if (!notStored.isEmpty())
        ProgramMessage::show(this, QMessageBox::Warning,
                             QStringLiteral("The settings could not be stored: %1.\n"
                                            "They apply until the program ends.")
                                 .arg(notStored));
    const bool open = !m_hooks.configureLink || m_hooks.configureLink();
    // Said once, here: the panel itself stays silent about its port. Only a port that did not
    // open is explained, so a peer that shares a pseudo-terminal (the simulator) is no alarm.
    if (!open) {
        const QString problem = buslink::PortAccess::problem(shared().PortNumber);
        if (!problem.isEmpty()) ProgramMessage::show(this, QMessageBox::Critical, problem);
    }
    accept();
}

void frmSetComms::closeEvent(QCloseEvent *event)
{
    // Only Done closes the dialog; the window manager's close button does nothing.
    if (!m_unloaded) event->ignore();
}

} // namespace remotepanel

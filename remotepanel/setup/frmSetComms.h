#pragma once

// The communications setup dialog: instrument ID, serial port, baud rate and data/parity. Every
// edit goes straight into the shared values; Done stores them and reconfigures the link. While it
// is open it watches the serial device map ten times a second and reports, in colour, a port that
// has just come or gone; a double-click on that report opens the map's folder (or the command in
// the setting "Device Manager").

#include <QDialog>
#include <QTimer>
#include <array>
#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QGroupBox;

namespace remotepanel {

class ArtPicture;
class MyButton;
class RegistryStore;

class frmSetComms : public QDialog
{
    Q_OBJECT

public:
    struct Hooks
    {
        // Applies the stored settings to the panel's link and says whether its port is open;
        // Done calls it after storing them.
        std::function<bool()> configureLink;
        // Runs work that waits (the device manager) where the wait holds nothing else up; by
        // default the work runs at once.
        std::function<void(std::function<void()>)> runOutside;
    };

    static constexpr int MaxListedPort = 16;

    explicit frmSetComms(QWidget *owner = nullptr, Hooks hooks = {},
                         RegistryStore *registry = nullptr);
    ~frmSetComms() override;

    static QString get2digit(int16_t number);
    // The command line the device manager double-click runs.
    static QString deviceManagerCommand();

    // Puts the dialog beside the panel when the screen has room there, so that the panel stays
    // in sight; otherwise it stays centred over it.
    void placeBeside(const QWidget *panel);

    void LoadControls();
    void FillPortList();
    void ScanPorts();

    // Controls and state, for inspection.
    QLineEdit *txtDeviceAddress() const { return m_txtDeviceAddress; }
    QComboBox *cbPortSelect() const { return m_cbPortSelect; }
    QComboBox *cbBaudSelect() const { return m_cbBaudSelect; }
    QComboBox *cbParitySelect() const { return m_cbParitySelect; }
    MyButton *btnDone() const { return m_btnDone; }
    QLabel *lblPortChange() const { return m_lblPortChange; }
    QLabel *lblApp() const { return m_lblApp; }
    QTimer &Timer1() { return m_timer1; }
    bool PortPresent(int n) const { return n >= 0 && n <= 255 && m_portPresent[size_t(n)]; }
    bool FirstScan() const { return m_firstScan; }

Q_SIGNALS:
    // The device manager that a double-click started has ended (or could not start).
    void deviceManagerClosed(bool started);

public Q_SLOTS:
    // No Cancel: Escape leaves the dialog open.
    void reject() override {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void buildControls();
    void portChosen(int index);
    void baudChosen(int index);
    void parityChosen(int index);
    bool validatePort();
    void validateId();
    void btnDone_Click();
    void unload();
    void lblPortChange_DblClick();
    void addPortEntry(const QString &text);
    QStringList serialCommPorts();

    Hooks m_hooks;
    RegistryStore &m_registry;
    std::array<bool, 256> m_portPresent{};
    bool m_firstScan = true;
    bool m_unloaded = false;
    QTimer m_timer1;

    ArtPicture *m_image1 = nullptr;
    QLabel *m_label1 = nullptr;
    QLabel *m_label2 = nullptr;
    QLabel *m_label3 = nullptr;
    QLabel *m_label4 = nullptr;
    QLineEdit *m_txtDeviceAddress = nullptr;
    QComboBox *m_cbPortSelect = nullptr;
    QComboBox *m_cbBaudSelect = nullptr;
    QComboBox *m_cbParitySelect = nullptr;
    QGroupBox *m_frame1 = nullptr;
    MyButton *m_btnDone = nullptr;
    QLabel *m_lblPortChange = nullptr;
    QLabel *m_lblApp = nullptr;
};

} // namespace remotepanel

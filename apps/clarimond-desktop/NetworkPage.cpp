/*
 * Builds the network screen and fills it from background reads. refresh runs readWiFi off the
 * interface thread, and its callback rebuilds all three tables from one Snapshot. The loading_ and
 * loaded_ flags stop a second read from starting while one runs, and let the first showing of the
 * page start a read. revealSelectedPassword reads one saved secret in the background, keyed by the
 * SSID and BSSID stored in the row's user roles, and writes it into the matching row.
 * startSpeedTest checks the server and the script, then hands the run to a SpeedTestRunner whose
 * callbacks reach the page only through a QPointer.
 */
#include "NetworkPage.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "Background.h"
#include "Format.h"
#include "app/WiFiRows.h"
#include "network/SpeedTest.h"
#include "network/WIFIInfos.h"
#include "network/WIFIService.h"
#include "network/WiFiInfo.h"
#include "platform/system/Bundle.h"
#include "platform/system/UserDefaults.h"

namespace clarimond::desktop {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// Network names are chosen by whoever runs an access point: control characters are not shown.
QString networkName(const std::string& ssid) {
    // An empty SSID is shown as a label instead of a blank cell, so the row still says what it is.
    if (ssid.empty()) return QObject::tr("(hidden network)");
    QString out;
    // Each UTF-16 unit whose category is Other_Control becomes '?', and every other character
    // passes unchanged. For example, a name with a tab between "Cafe" and "Net" shows as
    // "Cafe?Net" and stays on one line.
    for (QChar c : qs(ssid)) out += c.category() == QChar::Other_Control ? QChar('?') : c;
    return out;
}

// A password that is not shown.
const QString kHidden = QString(8, QChar(0x2022));

// What one read of the Wi-Fi state gives; read off the interface thread since every query may
// wait on a tool.
struct Snapshot {
    // When this is false, readWiFi returns at once and every other field keeps its default; the
    // screen then shows only the NetworkManager note.
    bool running = false;
    bool hasInterface = false;
    // Label and value pairs for the connection table. The label "WiFi Name" is singled out when
    // the table is filled, so its value is shown through networkName.
    std::vector<std::pair<std::string, std::string>> rows;
    std::vector<app::NearbyWiFiRow> nearby;
    app::KnownWiFi known;
};

// Runs on the background thread. It builds one WiFiInfo and queries it in turn, and it touches no
// widget; the result goes back to the page as a value.
Snapshot readWiFi() {
    Snapshot s;
    WiFiInfo info;
    s.running = info.networkManagerRunning();
    if (!s.running) return s;
    s.hasInterface = !info.interfaces.empty();
    s.rows = info.connectionRows();
    // The current network's name is read once here and given to both row builders, nearby and
    // known.
    const std::string current = info.currentNetworkName();
    s.nearby = app::nearbyWiFiRows(info.nearbyNetworks(), current);
    // No row holds a password: the screen asks for a secret when the person does, not before.
    s.known = app::readKnownWiFi(WIFIService::standard(), info.savedNetworks(), current);
    return s;
}

// Returns the last line of a tool's error output, without its "speedtest: " prefix. Trace:
// "x\nspeedtest: timed out\n" loses its trailing break, its last line is "speedtest: timed out",
// and the result is "timed out". Empty input gives an empty string.
std::string lastLine(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    size_t nl = text.rfind('\n');
    std::string line = nl == std::string::npos ? text : text.substr(nl + 1);
    const std::string prefix = "speedtest: ";
    // An rfind starting at position 0 matches only at the start, so it works as a starts-with
    // test; a line without the prefix is returned whole.
    return line.rfind(prefix, 0) == 0 ? line.substr(prefix.size()) : line;
}

// The shared shape of the page's three tables: flat rows with no expand decoration, and a last
// column that takes the remaining width.
QTreeWidget* makeTable(const QStringList& headers) {
    auto* t = new QTreeWidget;
    t->setHeaderLabels(headers);
    t->setRootIsDecorated(false);
    t->header()->setStretchLastSection(true);
    return t;
}

}  // namespace

NetworkPage::NetworkPage(QWidget* parent) : QWidget(parent) {
    connection_ = makeTable({tr("Wi-Fi"), tr("Value")});
    // The connection table is a plain two-column label and value list, so its header and its
    // selection are turned off.
    connection_->setHeaderHidden(true);
    connection_->setColumnWidth(0, 150);
    connection_->setSelectionMode(QAbstractItemView::NoSelection);
    nearby_ = makeTable({tr("Network"), tr("BSSID"), tr("Signal"), tr("Channel"), tr("Security")});
    known_ = makeTable({tr("Network"), tr("Security"), tr("Password")});
    refreshButton_ = new QPushButton(tr("Refresh"));
    reveal_ = new QPushButton(tr("Show password"));
    status_ = new QLabel;
    status_->setWordWrap(true);
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* wifiBox = new QGroupBox(localizedText("Wi-Fi"));
    auto* wifiLayout = new QVBoxLayout(wifiBox);
    auto* top = new QHBoxLayout;
    top->addWidget(connection_, 2);
    auto* nearbyColumn = new QVBoxLayout;
    nearbyColumn->addWidget(new QLabel(tr("Networks in range")));
    nearbyColumn->addWidget(nearby_);
    top->addLayout(nearbyColumn, 3);
    wifiLayout->addLayout(top, 1);
    auto* knownHeader = new QHBoxLayout;
    knownHeader->addWidget(new QLabel(tr("Networks used before")), 1);
    knownHeader->addWidget(reveal_);
    knownHeader->addWidget(refreshButton_);
    wifiLayout->addLayout(knownHeader);
    wifiLayout->addWidget(known_, 1);

    speedButton_ = new QPushButton(tr("Start speed test"));
    speedProgress_ = new QProgressBar;
    // A 0..0 range turns the bar into a busy indicator with no percentage. It is hidden until
    // startSpeedTest shows it, and the end callback hides it again.
    speedProgress_->setRange(0, 0);
    speedProgress_->setVisible(false);
    ping_ = new QLabel;
    download_ = new QLabel;
    upload_ = new QLabel;
    auto* speedBox = new QGroupBox(localizedText("Speed Test"));
    auto* speedLayout = new QHBoxLayout(speedBox);
    for (QLabel* l : {ping_, download_, upload_}) speedLayout->addWidget(l, 1);
    speedLayout->addWidget(speedProgress_, 1);
    speedLayout->addWidget(speedButton_);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(wifiBox, 1);
    layout->addWidget(speedBox);
    layout->addWidget(status_);

    connect(refreshButton_, &QPushButton::clicked, this, &NetworkPage::refresh);
    connect(reveal_, &QPushButton::clicked, this, &NetworkPage::revealSelectedPassword);
    // One button both starts and stops a test. It decides by speedTesting() at the moment of the
    // click; startSpeedTest relabels it "Stop" and the end callback relabels it back.
    connect(speedButton_, &QPushButton::clicked, this, [this] {
        if (speedTesting())
            stopSpeedTest();
        else
            startSpeedTest();
    });
    // The three labels show a default-constructed result before any test, in the same format the
    // test callbacks use later.
    SpeedTestResults none;
    ping_->setText(tr("Ping: %1").arg(localizedText(none.delay)));
    download_->setText(tr("Download: %1").arg(localizedText(none.download)));
    upload_->setText(tr("Upload: %1").arg(localizedText(none.upload)));
}

NetworkPage::~NetworkPage() = default;

QString NetworkPage::statusText() const { return status_->text(); }

QString NetworkPage::speedText() const {
    return ping_->text() + "  " + download_->text() + "  " + upload_->text();
}

// Returns false before the first test, while speed_ is still null.
bool NetworkPage::speedTesting() const { return speed_ && speed_->isTesting(); }

void NetworkPage::showMessage(const QString& text, bool failure) {
    setFailureLook(status_, failure);
    status_->setText(text);
}

void NetworkPage::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // The first look at the page reads the Wi-Fi state; later ones keep what is shown.
    if (!loaded_ && !loading_) refresh();
}

void NetworkPage::refresh() {
    // A read already in flight makes this a no-op. The button also stays disabled until the
    // callback turns it back on.
    if (loading_) return;
    loading_ = true;
    refreshButton_->setEnabled(false);
    showMessage(tr("Reading the Wi-Fi state…"));
    // The callback clears all three tables before filling them, so rows from an earlier read never
    // mix with this one.
    runInBackground<Snapshot>(this, readWiFi, [this](Snapshot s) {
        loading_ = false;
        // loaded_ is set even when NetworkManager is not running, so later showings of the page do
        // not read again by themselves.
        loaded_ = true;
        refreshButton_->setEnabled(true);
        connection_->clear();
        nearby_->clear();
        known_->clear();
        // With NetworkManager down, one explanatory row and a failure message are shown. refreshed
        // is still emitted, so anything waiting sees the read end.
        if (!s.running) {
            connection_->addTopLevelItem(
                new QTreeWidgetItem({localizedText("Wi-Fi"), tr("NetworkManager is not running")}));
            showMessage(tr("Wi-Fi: NetworkManager is not running."), true);
            emit refreshed();
            return;
        }
        for (const auto& [label, value] : s.rows) {
            // Only the network name goes through networkName; every other value is passed through
            // localizedText, the same way the labels are.
            QString v = label == "WiFi Name" ? networkName(value) : localizedText(value);
            auto* item = new QTreeWidgetItem({localizedText(label), v});
            connection_->addTopLevelItem(item);
        }
        for (const auto& row : s.nearby) {
            // The Signal cell is "%1 dBm" followed directly by the localized rating, with no
            // separator added here. For example, an rssi of -52 gives "-52 dBm" and then the
            // rating text.
            auto* item = new QTreeWidgetItem(
                {networkName(row.ssid), qs(row.bssid),
                 tr("%1 dBm").arg(row.rssi) + localizedText(row.signalRating),
                 QString::number(row.channel), localizedText(row.securityText)});
            // The row of the network in use is bolded in every column, not only the first.
            if (row.connected) {
                QFont bold = item->font(0);
                bold.setBold(true);
                for (int c = 0; c < item->columnCount(); ++c) item->setFont(c, bold);
            }
            nearby_->addTopLevelItem(item);
        }
        for (const auto& row : s.known.rows) {
            auto* item = new QTreeWidgetItem(
                {networkName(row.ssid), localizedText(row.securityText), kHidden});
            // The raw SSID and BSSID are kept in user roles of column 0 because the shown name may
            // have had characters replaced. revealSelectedPassword reads them back from here.
            item->setData(0, Qt::UserRole, qs(row.ssid));
            item->setData(0, Qt::UserRole + 1, qs(row.bssid));
            known_->addTopLevelItem(item);
        }
        // Every column except the last is sized to its contents; the last one stretches, as
        // makeTable set it.
        for (QTreeWidget* t : {nearby_, known_})
            for (int c = 0; c < t->columnCount() - 1; ++c) t->resizeColumnToContents(c);
        // Only one message is shown. A missing interface comes first, then a record error with the
        // failure look, and otherwise the hint about revealing passwords.
        if (!s.hasInterface)
            showMessage(tr("No Wi-Fi interface (Wi-Fi is off or there is no Wi-Fi hardware)."));
        else if (s.known.recordError)
            showMessage(localizedText(s.known.recordError.message()), true);
        else
            showMessage(
                tr("Passwords are shown only on request: select a network and press "
                   "\"Show password\"."));
        emit refreshed();
    });
}

void NetworkPage::revealSelectedPassword() {
    QTreeWidgetItem* item = known_->currentItem();
    if (!item) {
        showMessage(tr("Select a network used before to see its password."));
        return;
    }
    // The values come from the stored roles, not from the cell text, so a name shown with '?'
    // still finds its saved record.
    const std::string ssid = item->data(0, Qt::UserRole).toString().toStdString();
    const std::string mac = item->data(0, Qt::UserRole + 1).toString().toStdString();
    // The button stays disabled for the whole read. The callback turns it back on whatever the
    // outcome.
    reveal_->setEnabled(false);
    using Answer = std::pair<platform::Error, std::string>;  // error, password
    runInBackground<Answer>(
        this,
        [ssid, mac] {
            WiFiInfo info;
            // The row is built from the ssid and mac copied into the lambda, so the background
            // work holds no pointer to the tree item.
            WIFIInfos::wifiCateogry row;
            row.ssid = ssid;
            row.macAddress = mac;
            // The record remembers the password the person chose to see.
            platform::Error error = WIFIService::standard().updatePassword(info, row);
            return Answer{error, row.password};
        },
        [this, ssid](Answer a) {
            reveal_->setEnabled(true);
            // Only NotFound counts as "no password". Any other error still takes the success
            // branch, where its message is shown with the failure look.
            bool ok = a.first.code != platform::ErrorCode::NotFound;
            QTreeWidgetItem* target = nullptr;
            // The row is searched for again by its raw SSID because a refresh during the read
            // clears the table and deletes the old items. If several rows have the same SSID, the
            // last match wins.
            for (int i = 0; i < known_->topLevelItemCount(); ++i)
                if (known_->topLevelItem(i)->data(0, Qt::UserRole).toString().toStdString() == ssid)
                    target = known_->topLevelItem(i);
            if (!ok) {
                showMessage(localizedText("Update Error") +
                                tr(": no saved password for \"%1\" (not a saved network, or "
                                   "NetworkManager refused the secret).")
                                    .arg(networkName(ssid)),
                            true);
            } else {
                // If no row matches any more, only the message is shown. An empty password is
                // shown as an open network.
                if (target)
                    target->setText(2, a.second.empty() ? tr("(open network)") : qs(a.second));
                // With no error, the status line is cleared.
                showMessage(a.first ? localizedText(a.first.message()) : QString(),
                            static_cast<bool>(a.first));
            }
            emit passwordRevealed(ok);
        });
}

void NetworkPage::startSpeedTest() {
    // A second start while a test runs does nothing.
    if (speedTesting()) return;
    // server_ comes from setSpeedTest. When it is empty, the stored setting under the bundle's
    // product name is used.
    QString server = server_;
    if (server.isEmpty())
        server = qs(SpeedTestRunner::serverSetting(platform::UserDefaults::standard(),
                                                   platform::Bundle::main().productName()));
    if (!server.startsWith("http://") && !server.startsWith("https://")) {
        showMessage(
            tr("The speed-test server must be an http:// or https:// URL, not \"%1\".").arg(server),
            true);
        return;
    }
    auto script = SpeedTestRunner::scriptPath(platform::Bundle::main());
    if (!script) {
        showMessage(tr("The speed-test script speedtest.py is not in the bundle."), true);
        return;
    }
    // The runner is created on the first test and reused for every test after it.
    if (!speed_) speed_ = std::make_unique<SpeedTestRunner>();
    // The callbacks may run after the page is gone. Each one checks the QPointer first and does
    // nothing once the page has been destroyed.
    QPointer<NetworkPage> self(this);
    // Used both for progress during the test and for the final figures. It trims the localized
    // values before putting them into the labels.
    auto show = [self](const SpeedTestResults& r) {
        if (!self) return;
        self->ping_->setText(tr("Ping: %1").arg(localizedText(r.delay).trimmed()));
        self->download_->setText(tr("Download: %1").arg(localizedText(r.download).trimmed()));
        self->upload_->setText(tr("Upload: %1").arg(localizedText(r.upload).trimmed()));
    };
    // The test is over: the bar is hidden, the button is relabelled, and the runner's final
    // results are shown. The message then depends only on the exit code.
    auto end = [self, show](int code, const std::string& errors) {
        if (!self) return;
        self->speedProgress_->setVisible(false);
        self->speedButton_->setText(tr("Start speed test"));
        show(self->speed_->results());
        // Exit code 0 is success. Any other code gives a failure message ending in the last line
        // of the error output, or just a full stop when that output is empty.
        bool ok = code == 0;
        std::string why = lastLine(errors);
        self->showMessage(
            ok ? tr("Speed test finished.")
               : tr("Speed test failed") + (why.empty() ? QString(".") : ": " + qs(why)),
            !ok);
        emit self->speedTestFinished(ok);
    };
    // seconds_ is 0 unless setSpeedTest set it; 0 leaves the duration to the script.
    SpeedTestRunner::Options options{server.toStdString(), seconds_, 0};
    // If the runner does not start, the button and the progress bar are left as they were and only
    // the message reports it.
    if (!speed_->start(*script, options, show, end)) {
        showMessage(tr("Cannot start %1.").arg(qs(*script)), true);
        return;
    }
    // The labels are refreshed at once from the runner's results before the button turns into
    // "Stop".
    show(speed_->results());
    speedProgress_->setVisible(true);
    speedButton_->setText(tr("Stop"));
    showMessage(tr("Testing against %1…").arg(server));
}

void NetworkPage::stopSpeedTest() {
    // Stopping when nothing runs, or before any runner exists, does nothing.
    if (speedTesting()) speed_->stop();
}

}  // namespace clarimond::desktop

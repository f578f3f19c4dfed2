/*
 * Builds a status panel of labelled rows and two pie charts, and keeps them current from the
 * shared SystemStatusService. The constructor lays out the widgets, sets up a 3-second figures
 * timer and a 5-second battery timer without starting them, and registers a change callback with
 * the service. start() fills the machine and core rows once, takes a first sample and starts both
 * timers. refresh() rewrites the processor, memory and disk text and refills both pies through
 * fill(), which also writes each chart's legend label. The service callback refreshes the whole
 * page and emits diskMeasured on each change that finds the service no longer calculating.
 */
#include "StatusPage.h"

#include <QChart>
#include <QChartView>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPieSeries>
#include <QTimer>
#include <QVBoxLayout>

#include "Format.h"
#include "app/Quantities.h"
#include "app/StatusFigures.h"
#include "status/Battery.h"
#include "status/System.h"
#include "status/SystemStatusService.h"

namespace clarimond::desktop {

namespace {

QString percentText(double value) { return QString::fromStdString(app::formatPercent(value)); }

// Slice colours that read on light and dark palettes alike.
QColor sliceColor(int i) {
    static const QColor colors[] = {QColor(0x2a, 0x82, 0xda), QColor(0xe0, 0x9a, 0x30),
                                    QColor(0x4c, 0xaf, 0x50), QColor(0xd9, 0x53, 0x4f),
                                    QColor(0x9c, 0x6a, 0xde), QColor(0x20, 0xb2, 0xaa),
                                    QColor(0x8d, 0x6e, 0x63), QColor(0x60, 0x7d, 0x8b)};
    // Colours repeat every eight slices, so the ninth slice (i = 8) gets the first colour again.
    return colors[i % 8];
}

// "Active 3.20 GB (40.1%)": the figure beside its share.
QString figureText(const app::StatusFigure& f) {
    QString text = localizedText(f.name) + " ";
    // A negative byte count marks a figure with no byte size; only its share is shown then, as
    // "Name 40.1%".
    if (f.bytes >= 0) return text + humanBytes(f.bytes) + " (" + percentText(f.percent) + ")";
    return text + percentText(f.percent);
}

QString listText(const status::ChartList& list) {
    QStringList parts;
    // Each entry is a name and its percentage; entries are separated by three spaces.
    for (const auto& [name, value] : list) parts << localizedText(name) + " " + percentText(value);
    return parts.join("   ");
}

QString figuresText(const std::vector<app::StatusFigure>& figures) {
    QStringList parts;
    for (const auto& f : figures) parts << figureText(f);
    return parts.join("   ");
}

// The pie carries no labels of its own (they would be cut at the chart's edge); the legend
// beside it is a label that wraps, each entry in its slice's colour.
void fill(QPieSeries* series, QLabel* legend, const std::vector<app::StatusFigure>& figures) {
    series->clear();
    QStringList rows;
    for (const auto& f : figures) {
        // Zero and negative shares get neither a slice nor a legend row. The colour index comes
        // from the slice count, not the figure's position, so skipped figures leave no gap and
        // each legend row keeps its slice's colour.
        if (f.percent <= 0) continue;
        QPieSlice* slice = series->append(localizedText(f.name), f.percent);
        const QColor color = sliceColor(static_cast<int>(series->count()) - 1);
        slice->setBrush(color);
        slice->setBorderColor(color);
        // The figure text is HTML-escaped because chartWith makes the legend a rich-text label.
        rows << QString("<span style=\"color:%1\">&#9632;</span> %2")
                    .arg(color.name(), figureText(f).toHtmlEscaped());
    }
    // An empty figure list, as refresh passes when figures are unavailable, leaves an empty pie
    // and an empty legend.
    legend->setText(rows.join("<br>"));
}

QWidget* chartWith(QPieSeries* series, QLabel* legend, const QString& title) {
    auto* chart = new QChart;
    chart->addSeries(series);
    chart->legend()->hide();
    // The window's palette shows through, light or dark.
    chart->setBackgroundVisible(false);
    chart->setMargins(QMargins(0, 0, 0, 0));
    auto* view = new QChartView(chart);
    view->setRenderHint(QPainter::Antialiasing);
    // Keeps the pie at least 160 pixels square when the page is small.
    view->setMinimumSize(160, 160);
    // Together with the hidden chart background, this lets the palette show through the view as
    // well as the chart.
    view->setStyleSheet("background: transparent");
    legend->setWordWrap(true);
    legend->setTextFormat(Qt::RichText);
    legend->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    auto* box = new QGroupBox(title);
    auto* row = new QHBoxLayout(box);
    row->addWidget(view, 1);
    row->addWidget(legend, 1);
    return box;
}

}  // namespace

StatusPage::StatusPage(QWidget* parent) : QWidget(parent) {
    machine_ = new QLabel;
    processor_ = new QLabel;
    cores_ = new QLabel;
    memory_ = new QLabel;
    disk_ = new QLabel;
    battery_ = new QLabel;
    // The series are made here and handed to chartWith below; refresh refills them in place.
    memorySeries_ = new QPieSeries(this);
    diskSeries_ = new QPieSeries(this);
    memoryLegend_ = new QLabel;
    diskLegend_ = new QLabel;
    auto* grid = new QGridLayout;
    int row = 0;
    // Each pair takes the next grid row, rows 0 to 5. The Machine title label is kept so start()
    // can hide it together with its value.
    for (auto [title, label] : {std::pair{tr("Machine"), machine_},
                                {tr("Processor"), processor_},
                                {tr("Cores"), cores_},
                                {localizedText("Memory"), memory_},
                                {localizedText("Disk"), disk_},
                                {localizedText("Battery"), battery_}}) {
        // The title is escaped before the bold markup is added, so a title containing '<' or '&'
        // shows as written.
        auto* t = new QLabel("<b>" + title.toHtmlEscaped() + "</b>");
        if (label == machine_) machineTitle_ = t;
        grid->addWidget(t, row, 0, Qt::AlignTop);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        grid->addWidget(label, row++, 1);
    }
    grid->setColumnStretch(1, 1);
    auto* charts = new QHBoxLayout;
    charts->addWidget(chartWith(memorySeries_, memoryLegend_, localizedText("Memory")));
    charts->addWidget(chartWith(diskSeries_, diskLegend_, localizedText("Disk")));
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    // The charts row gets the stretch, so extra height goes to the pies while the grid keeps its
    // natural height.
    layout->addLayout(charts, 1);
    timer_ = new QTimer(this);
    // Intervals only; neither timer runs until start().
    timer_->setInterval(3000);
    batteryTimer_ = new QTimer(this);
    batteryTimer_->setInterval(5000);
    connect(timer_, &QTimer::timeout, this, &StatusPage::refresh);
    connect(batteryTimer_, &QTimer::timeout, this, &StatusPage::refreshBattery);
    // Every change from the service refreshes the whole page, not only the disk row.
    status::SystemStatusService::shared().setOnChange([this] {
        refresh();
        if (diskReady()) emit diskMeasured();
    });
}

void StatusPage::start() {
    auto& s = status::SystemStatusService::shared();
    auto [name, description] = s.machineDescription();
    machine_->setText(
        QString::fromStdString(name.empty() ? description : name + "  " + description));
    machine_->setVisible(!machine_->text().isEmpty());
    // isVisibleTo(this) rather than isVisible(), so the title follows its value even before the
    // page itself is shown.
    machineTitle_->setVisible(machine_->isVisibleTo(this));
    auto cores = app::coreCounts();
    // A logical core count of zero or less is taken as figures not available.
    cores_->setText(cores.logical > 0
                        ? tr("%1 logical, %2 physical").arg(cores.logical).arg(cores.physical)
                        : localizedText(status::System::kFiguresNotAvailable));
    // A first sample right away, since the timers first fire only after a full interval.
    refresh();
    refreshBattery();
    timer_->start();
    batteryTimer_->start();
}

bool StatusPage::diskReady() const {
    return !status::SystemStatusService::shared().isCalculating();
}

void StatusPage::refresh() {
    auto& s = status::SystemStatusService::shared();
    // Processor and memory depend on figuresAvailable; the disk figures are read from the service
    // either way.
    if (status::System::figuresAvailable()) {
        processor_->setText(listText(s.processorList()));
        auto memory = app::memoryFigures(status::System::memoryUsage());
        memory_->setText(figuresText(memory));
        fill(memorySeries_, memoryLegend_, memory);
    } else {
        processor_->setText(localizedText(status::System::kFiguresNotAvailable));
        memory_->setText(localizedText(status::System::kFiguresNotAvailable));
        fill(memorySeries_, memoryLegend_, {});
    }
    auto disk = app::diskFigures(s);
    // While the service is calculating, the label says so, but the pie is still filled from
    // whatever diskFigures returns.
    disk_->setText(s.isCalculating() ? localizedText("Calculating") : figuresText(disk));
    fill(diskSeries_, diskLegend_, disk);
}

void StatusPage::refreshBattery() {
    // A new Battery is opened on every refresh; when it fails, the label's previous rows are
    // replaced by the notice.
    status::Battery b;
    if (!b.open()) {
        battery_->setText(localizedText("No Battery Service Found"));
        return;
    }
    QStringList rows;
    // With no charge reading the percentage is left out; a charge of 80 shows as "80%".
    if (auto c = b.charge()) rows << QString("%1%").arg(*c);
    for (const auto& [label, value] : b.informationRows())
        rows << QString("%1: %2").arg(localizedText(label), localizedText(value));
    battery_->setText(rows.join("   "));
}

}  // namespace clarimond::desktop

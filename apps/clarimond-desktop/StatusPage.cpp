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
#include "status/Battery.h"
#include "status/System.h"
#include "status/SystemStatusService.h"

namespace clarimond::desktop {

namespace {

QString listText(const status::ChartList& list, const QString& unit) {
    QStringList parts;
    for (const auto& [name, value] : list)
        parts
            << QString("%1 %2%3").arg(QString::fromStdString(name)).arg(value, 0, 'f', 1).arg(unit);
    return parts.join("   ");
}

void fill(QPieSeries* series, const status::ChartList& list) {
    series->clear();
    for (const auto& [name, value] : list)
        if (value > 0) series->append(QString::fromStdString(name), value);
    for (auto* slice : series->slices()) slice->setLabelVisible(true);
}

QChartView* chartView(QPieSeries* series, const QString& title) {
    auto* chart = new QChart;
    chart->addSeries(series);
    chart->setTitle(title);
    chart->legend()->setAlignment(Qt::AlignRight);
    auto* view = new QChartView(chart);
    view->setRenderHint(QPainter::Antialiasing);
    view->setMinimumHeight(220);
    return view;
}

}  // namespace

StatusPage::StatusPage(QWidget* parent) : QWidget(parent) {
    machine_ = new QLabel;
    processor_ = new QLabel;
    memory_ = new QLabel;
    disk_ = new QLabel;
    battery_ = new QLabel;
    battery_->setWordWrap(true);
    memorySeries_ = new QPieSeries(this);
    diskSeries_ = new QPieSeries(this);
    auto* grid = new QGridLayout;
    int row = 0;
    for (auto [title, label] : {std::pair{tr("Machine"), machine_},
                                {tr("Processor"), processor_},
                                {tr("Memory"), memory_},
                                {tr("Disk"), disk_},
                                {tr("Battery"), battery_}}) {
        auto* t = new QLabel("<b>" + title + "</b>");
        grid->addWidget(t, row, 0, Qt::AlignTop);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        grid->addWidget(label, row++, 1);
    }
    grid->setColumnStretch(1, 1);
    auto* charts = new QHBoxLayout;
    charts->addWidget(chartView(memorySeries_, tr("Memory")));
    charts->addWidget(chartView(diskSeries_, tr("Disk")));
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(charts, 1);
    timer_ = new QTimer(this);
    timer_->setInterval(3000);
    batteryTimer_ = new QTimer(this);
    batteryTimer_->setInterval(5000);
    connect(timer_, &QTimer::timeout, this, &StatusPage::refresh);
    connect(batteryTimer_, &QTimer::timeout, this, &StatusPage::refreshBattery);
    status::SystemStatusService::shared().setOnChange([this] {
        refresh();
        if (diskReady()) emit diskMeasured();
    });
}

void StatusPage::start() {
    auto& s = status::SystemStatusService::shared();
    auto [name, description] = s.machineDescription();
    machine_->setText(
        QString::fromStdString(name.empty() ? description : name + "  " + description) + "  " +
        QString::fromStdString(status::SystemStatusService::coreLabel()));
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
    if (status::System::figuresAvailable()) {
        processor_->setText(listText(s.processorList(), "%"));
        auto memory = s.memoryList();
        memory_->setText(listText(memory, "%"));
        fill(memorySeries_, memory);
    } else {
        processor_->setText(localizedText(status::System::kFiguresNotAvailable));
        memory_->setText(localizedText(status::System::kFiguresNotAvailable));
        fill(memorySeries_, {});
    }
    auto disk = s.diskList();
    disk_->setText(s.isCalculating() ? tr("Calculating") : listText(disk, "%"));
    fill(diskSeries_, disk);
}

void StatusPage::refreshBattery() {
    status::Battery b;
    if (!b.open()) {
        battery_->setText("No Battery Service Found");
        return;
    }
    QStringList rows;
    if (auto c = b.charge()) rows << QString("%1%").arg(*c);
    for (const auto& [label, value] : b.informationRows())
        rows << QString("%1: %2").arg(QString::fromStdString(label), QString::fromStdString(value));
    battery_->setText(rows.join("   "));
}

}  // namespace clarimond::desktop

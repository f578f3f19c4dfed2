// The status panel: processor, memory, disk and battery, refreshed every 3 seconds (battery
// every 5), with charts of the memory and disk distributions; every share shows its bytes. Used as
// a window page and as the status item's popup.
#pragma once

#include <QWidget>

class QLabel;
class QTimer;
class QChartView;
class QPieSeries;

namespace clarimond::desktop {

class StatusPage : public QWidget {
    Q_OBJECT
  public:
    explicit StatusPage(QWidget* parent = nullptr);
    // Starts the timers and takes a first sample.
    void start();
    // True once the disk breakdown has been measured.
    bool diskReady() const;

  public slots:
    void refresh();
    void refreshBattery();

  signals:
    void diskMeasured();

  private:
    QLabel* machine_;
    QLabel* machineTitle_ = nullptr;
    QLabel* processor_;
    QLabel* cores_;
    QLabel* memory_;
    QLabel* disk_;
    QLabel* battery_;
    QPieSeries* memorySeries_;
    QPieSeries* diskSeries_;
    QLabel* memoryLegend_;
    QLabel* diskLegend_;
    QTimer* timer_;
    QTimer* batteryTimer_;
};

}  // namespace clarimond::desktop

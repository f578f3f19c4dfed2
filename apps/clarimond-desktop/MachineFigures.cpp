/*
 * Turns status readings and the stored last-clean time into translated one-line texts, falling
 * back to an "unknown" or "never" text when a reading is missing or zero.
 */
#include "MachineFigures.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLocale>

#include "Format.h"
#include "app/LocalizationServices.h"
#include "app/Settings.h"
#include "status/System.h"
#include "status/SystemStatusService.h"

namespace clarimond::desktop {

namespace {
// Free functions have no QObject::tr, so texts are translated under the "MachineFigures" context.
QString tr(const char* key) { return QCoreApplication::translate("MachineFigures", key); }
}  // namespace

QString diskFiguresText() {
    if (auto v = status::SystemStatusService::shared().startupVolume(); v && v->capacity > 0)
        return tr("Free disk space: %1 of %2")
            .arg(humanBytes(v->available), humanBytes(v->capacity));
    return tr("Free disk space: unknown");
}

QString memoryFiguresText() {
    auto m = status::System::memoryUsage();
    if (!status::System::figuresAvailable() || m.total <= 0) return tr("Memory in use: unknown");
    constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;
    // Memory figures are in GiB and converted to bytes for humanBytes: total 16.0 and free 9.9
    // give about 6.55 billion bytes in use.
    auto used = static_cast<int64_t>((m.total - m.free) * kGiB);
    return tr("Memory in use: %1 of %2")
        .arg(humanBytes(used), humanBytes(static_cast<int64_t>(m.total * kGiB)));
}

QString processorFiguresText() {
    if (!status::System::figuresAvailable()) return tr("Processor in use: unknown");
    auto load = status::System::processorLoad();
    double busy = load.system + load.user + load.nice;
    double all = busy + load.idle;
    if (all <= 0) return tr("Processor in use: unknown");
    // Share of non-idle time, rounded to a whole percent: system 5, user 7, nice 0 and idle 88
    // give 12%.
    return tr("Processor in use: %1%").arg(busy * 100.0 / all, 0, 'f', 0);
}

QString lastCleanText() {
    auto when = app::lastCleanTime();
    if (!when) return tr("Last clean: never");
    QDateTime at = QDateTime::fromSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::seconds>(when->time_since_epoch()).count());
    // The date uses the short format of the app's current language, not the system locale.
    QLocale locale(QString::fromStdString(app::LocalizationServices::shared().currentLanguage()));
    return tr("Last clean: %1").arg(locale.toString(at, QLocale::ShortFormat));
}

}  // namespace clarimond::desktop

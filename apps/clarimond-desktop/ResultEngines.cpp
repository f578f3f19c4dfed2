// The result screen's engines: each tool's scan, plan and clean over the same services the
// command line uses.
#include <QHash>
#include <QRegularExpression>
#include <map>
#include <memory>

#include "Format.h"
#include "ResultPage.h"
#include "app/JunkScan.h"
#include "app/Quantities.h"
#include "app/Tools.h"
#include "clean/CleanPlan.h"
#include "clean/MultipleCleanService.h"
#include "finders/DuplicateService.h"
#include "finders/LargeAndOldFileService.h"
#include "finders/SimilarService.h"
#include "model/CategorySizes.h"
#include "model/Modules.h"
#include "platform/formats/Plist.h"
#include "platform/fs/OutsidePath.h"
#include "platform/system/Layout.h"
#include "platform/system/UserDefaults.h"
#include "privacy/PrivacyService.h"
#include "scan/JunkScanRun.h"
#include "scan/JunkScanners.h"
#include "scan/ScanningFramework.h"
#include "uninstall/UninstallerService.h"

namespace clarimond::desktop {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// A count in the language's plural form of the table's counted text ("%n items").
QString counted(const char* key, int64_t n) { return qs(app::localizedCount(key, n)); }

// Turns a CleanPlan into what the screen shows. The count and bytes are always set. With listed,
// it also adds one line per non-empty category and one PreviewRow per entry; without it, the
// per-entry work is skipped and only the totals are filled.
PlanSummary summaryOf(const CleanPlan& plan, bool listed) {
    PlanSummary s;
    s.count = plan.count();
    s.bytes = plan.bytes();
    if (!listed) return s;
    QStringList cats;
    for (const auto& c : plan.categories) {
        // Categories with nothing planned get no line.
        if (c.count == 0) continue;
        QString line =
            QString("%1: %2, %3")
                .arg(localizedText(c.title), counted("%n items", c.count), humanBytes(c.bytes));
        // The helper note is added only when some of the category's entries go through the
        // privileged helper.
        if (c.viaHelper) line += " " + counted("(%n through the privileged helper)", c.viaHelper);
        cats << line;
    }
    s.rows.reserve(plan.entries.size());
    QHash<QString, QString> groups;  // a category's title, looked up once
    for (const auto& e : plan.entries) {
        QString path = qs(e.path);
        QString key = qs(e.categoryTitle);
        auto g = groups.find(key);
        // Each distinct category title is localized once. Ten thousand entries in three categories
        // make three localizedText calls.
        if (g == groups.end()) g = groups.insert(key, localizedText(e.categoryTitle));
        // The Name column is the text after the last '/'. For a path with no '/', lastIndexOf
        // gives -1, so mid(0) keeps the whole path.
        s.rows.push_back({path.mid(path.lastIndexOf('/') + 1), path, e.size, g.value()});
    }
    s.perCategory = cats.join('\n');
    return s;
}

CleanOutcome outcomeOf(const platform::Completion<CleanReport>& c) {
    CleanOutcome o;
    // Each entry left behind becomes one "path  (reason)" line.
    o.removed = c.results.removed;
    o.freed = c.results.freed;
    o.stopped = c.stopped;
    o.error = qs(c.error);
    for (const auto& l : c.results.leftBehind)
        o.leftBehind << QString("%1  (%2)").arg(qs(l.path), qs(l.reason));
    return o;
}

std::vector<FeatureInfoPtr> junkFeatureList() {
    // The result is empty when the catalog has no cleaning module, and the junk engine then offers
    // no choices.
    std::vector<FeatureInfoPtr> out;
    if (ModuleInfoPtr module = cleaningModule(Modules::shared().modules))
        for (const auto& f : app::junkFeatures(*module)) out.push_back(f);
    return out;
}

std::pair<FeatureInfoPtr, ModuleInfoPtr> featureOf(app::Tool tool) {
    // Either pointer may come back null: the engines check the feature before scanning and fall
    // back to finder 0 when the module is missing.
    auto found = app::toolFeature(tool);
    return {found.feature, found.module};
}

// These wrappers look the feature up afresh on each call, so multipleClean can take them as plain
// functions.
std::pair<FeatureInfoPtr, ModuleInfoPtr> duplicateFeature() {
    return featureOf(app::Tool::Duplicates);
}
std::pair<FeatureInfoPtr, ModuleInfoPtr> similarFeature() { return featureOf(app::Tool::Similar); }
std::pair<FeatureInfoPtr, ModuleInfoPtr> largeOldFeature() {
    return featureOf(app::Tool::LargeOld);
}
std::pair<FeatureInfoPtr, ModuleInfoPtr> uninstallerFeature() {
    return featureOf(app::Tool::Uninstaller);
}

// What a scan could not read or decode, as notices.
void addProblems(QStringList& notices, const std::vector<platform::Problem>& problems) {
    // A notDecoded problem shows its path and reason; every other kind uses its own message.
    for (const auto& p : problems)
        notices << (p.kind == platform::Problem::Kind::notDecoded
                        ? QObject::tr("%1: not decoded (%2)").arg(qs(p.path), qs(p.reason))
                        : qs(p.message()));
}

// The common part of a finder's completion: its feature, total, stop, and what it could not
// read.
template <class Outcome>
ScanOutcome finderOutcome(const platform::Completion<Outcome>& c) {
    // Fills the parts that every finder's completion has. Each engine adds its own ticking
    // afterwards.
    ScanOutcome o;
    o.feature = c.results.feature;
    o.total = c.results.total;
    o.stopped = c.stopped;
    o.error = qs(c.error);
    addProblems(o.notices, c.results.problems);
    return o;
}

ScanOutcome missingFeature(const char* name) {
    ScanOutcome o;
    // The error alone tells the screen the scan could not start; no feature is set. The name is
    // inserted as given, without translation.
    o.error = QObject::tr("The feature catalog has no %1 feature.").arg(name);
    return o;
}

// Plans and cleans of the finders: through the multi-category clean, which leaves the tree
// compacted.
ResultEngine multipleClean(ResultEngine e, MultipleCleanService::Entry entry,
                           std::function<std::pair<FeatureInfoPtr, ModuleInfoPtr>()> feature) {
    // The module is looked up again on each plan. Without a module, finder 0 is used.
    e.plan = [entry, feature](const FeatureInfo& f, bool listed) {
        auto module = feature().second;
        return summaryOf(
            MultipleCleanService::plan(f.categoryInfo, module ? module->finder : 0, entry), listed);
    };
    e.clean = [entry, feature](const FeatureInfoPtr& f, ProgressFn progress,
                               std::function<void(CleanOutcome)> done) {
        auto module = feature().second;
        // The plan is rebuilt from the ticks as they are when the clean starts, not taken from the
        // last preview.
        CleanPlan plan =
            MultipleCleanService::plan(f->categoryInfo, module ? module->finder : 0, entry);
        platform::RunObserver<CleanReport> obs;
        obs.progress = std::move(progress);
        obs.done = [f, done](platform::Completion<CleanReport> c) {
            // The clean's categories replace the feature's, and their sizes are summed again
            // before the outcome is reported.
            f->categoryInfo = c.results.categories;
            sumCategorySizes(f->categoryInfo);
            done(outcomeOf(c));
        };
        return MultipleCleanService::start(std::move(plan), f->categoryInfo, std::move(obs));
    };
    return e;
}

// The modification date of the files listed (a group of copies or a kind has none).
ResultColumn modifiedColumn() {
    return {"Modified",
            [](const CategoryInfo&, const DetailInfo* d) {
                // Only leaf entries that are not folders get a date; group rows and folders get an
                // empty cell.
                return d && d->children.empty() && d->kind != DetailKind::Folder ? dateCell(d->date)
                                                                                 : ColumnCell{};
            },
            widestDate};
}

// The version an application states: a bundle's Info.plist, an AppImage's file name
// ("Editor-2.4.1-x86_64.AppImage"), a Flatpak's AppStream metadata; empty when it states none
// (an /opt folder states none: one a package owns is the package manager's, never listed).
QString versionOf(const InstalledApplication& app) {
    if (app.kind == ApplicationKind::Flatpak) return qs(UninstallerService::flatpakVersion(app));
    if (app.kind == ApplicationKind::Bundle) {
        // The short version string is tried first and CFBundleVersion second. An empty string is
        // skipped in favour of the next key.
        auto info = platform::PlistValue::readFile(app.path + "/Contents/Info.plist");
        if (!info) return {};
        for (const char* key : {"CFBundleShortVersionString", "CFBundleVersion"})
            if (const auto* v = info->get(key))
                if (auto text = v->asString(); text && !text->empty()) return qs(*text);
        return {};
    }
    if (app.kind != ApplicationKind::AppImage) return {};
    const std::string file = platform::lastPathComponent(app.path);
    // The file name must start with the application's name, compared with case, plus at least one
    // separator character and more text; otherwise there is no version.
    if (file.size() <= app.name.size() + 1 || file.compare(0, app.name.size(), app.name) != 0)
        return {};
    // Trace: the name "Editor" and the file "Editor-2.4.1-x86_64.AppImage" leave the rest
    // "2.4.1-x86_64.AppImage".
    QString rest = qs(file.substr(app.name.size() + 1));
    // The suffix is an optional separator, an optional architecture and ".appimage", ignoring
    // case. The static patterns are compiled once and reused by every call.
    static const QRegularExpression suffix(
        "[-_.]?(x86[-_]64|amd64|aarch64|arm64|armhf|armv7l?|i[3-6]86|x64|x86)?\\.appimage$",
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression version("^[vV]?[0-9]");
    // Removing the suffix turns "2.4.1-x86_64.AppImage" into "2.4.1".
    rest.remove(suffix);
    // "2.4.1" starts with a digit and is returned. A rest like "beta" does not match and gives an
    // empty version.
    return version.match(rest).hasMatch() ? rest : QString();
}

}  // namespace

ResultEngine junkEngine() {
    ResultEngine e;
    e.idleText = QObject::tr("Scan to see what can be cleaned.");
    e.choiceLabel = QObject::tr("Feature:");
    auto features = junkFeatureList();
    // Catalog titles are keys of the tables: the box reads them in the reader's language.
    for (const auto& f : features) e.choices << QObject::tr(f->title.c_str());
    // choice indexes the features list captured when the engine was built, in the same order as
    // the choices. at() throws for an index outside it.
    e.scan = [features](int choice, ProgressFn progress, std::function<void(ScanOutcome)> done) {
        platform::RunObserver<JunkScanResult> obs;
        obs.progress = std::move(progress);
        obs.done = [done](platform::Completion<JunkScanResult> c) {
            // Unlike the finders' completions, this one passes on no problem notices.
            ScanOutcome o;
            o.feature = c.results.feature;
            o.total = c.results.total;
            o.stopped = c.stopped;
            o.error = qs(c.error);
            done(std::move(o));
        };
        int64_t finder = features.at(static_cast<size_t>(choice))->finder;
        return startJunkScan({Modules::shared().modules, finder}, std::move(obs));
    };
    e.plan = [](const FeatureInfo& f, bool listed) {
        if (!listed) {
            // The totals come straight from the ticks, without building a plan of entries.
            auto [count, bytes] = CleanPlan::tickedTotals(f.categoryInfo);
            PlanSummary s;
            s.count = count;
            s.bytes = bytes;
            return s;
        }
        return summaryOf(CleanPlan::fromTicked(f.categoryInfo, 0), true);
    };
    e.clean = [](const FeatureInfoPtr& f, ProgressFn progress,
                 std::function<void(CleanOutcome)> done) {
        platform::RunObserver<CleanReport> obs;
        obs.progress = std::move(progress);
        obs.done = [f, done](platform::Completion<CleanReport> c) {
            f->categoryInfo = c.results.categories;
            sumCategorySizes(f->categoryInfo);
            done(outcomeOf(c));
        };
        // The plan is built from the ticks as they are at clean time.
        return startClean(CleanPlan::fromTicked(f->categoryInfo, 1), f->categoryInfo,
                          std::move(obs));
    };
    return e;
}

ResultEngine duplicatesEngine() {
    ResultEngine e;
    e.idleText =
        QObject::tr("Scan the home folder for files and folders that exist more than once.");
    e.choiceLabel = QObject::tr("Keep:");
    e.choices << QObject::tr("the first copy (path order)") << QObject::tr("the newest copy")
              << QObject::tr("the oldest copy");
    // "All" and "File" repeat the groups filed under their type.
    e.hidden = {qs(kDuplicateAllTitle), "File"};
    // The copies' dates, so the copy the rule keeps can be checked by eye.
    e.columns = {modifiedColumn()};
    // The folder is shared with the screen and read when each scan starts, so a folder set later
    // applies to the next scan. When it is empty, the request's roots are left unset.
    e.folder = std::make_shared<QString>();
    e.scan = [folder = e.folder](int choice, ProgressFn progress,
                                 std::function<void(ScanOutcome)> done) {
        auto [feature, module] = duplicateFeature();
        if (!feature) {
            done(missingFeature("Duplicate"));
            return platform::RunHandlePtr{};
        }
        DuplicateRequest r;
        r.feature = feature;
        r.variant = DuplicateVariant::Pro;
        r.layoutRoot = platform::Layout::current().root();
        r.minSize = app::duplicateMinimumSize();
        if (!folder->isEmpty()) r.roots = {folder->toStdString()};
        // The choices map by position: 1 is Newest, 2 is Oldest, and any other value is First, as
        // listed above.
        KeepRule rule = choice == 1   ? KeepRule::Newest
                        : choice == 2 ? KeepRule::Oldest
                                      : KeepRule::First;
        platform::RunObserver<DuplicateOutcome> obs;
        obs.progress = std::move(progress);
        obs.done = [done, rule](platform::Completion<DuplicateOutcome> c) {
            ScanOutcome o = finderOutcome(c);
            // Tick every copy but the one the rule keeps, as the command's clean does.
            if (o.feature) chooseCopiesToRemove(*o.feature, rule);
            done(std::move(o));
        };
        return DuplicateService::start(std::move(r), std::move(obs));
    };
    e.plan = [](const FeatureInfo& f, bool listed) {
        auto [feature, module] = duplicateFeature();
        PlanSummary s =
            summaryOf(MultipleCleanService::plan(f.categoryInfo, module ? module->finder : 0,
                                                 MultipleCleanService::Entry::Duplicates),
                      listed);
        // No group may lose its last copy.
        auto unsafe = groupsWithoutSurvivor(f);
        // Only the first group that would be left with no copy is named, and the refusal stands
        // until every such group keeps one.
        if (!unsafe.empty())
            s.refusal = QObject::tr("No copy would be left of %1; untick one of its copies.")
                            .arg(qs(unsafe.front()));
        return s;
    };
    e.clean = [](const FeatureInfoPtr& f, ProgressFn progress,
                 std::function<void(CleanOutcome)> done) {
        auto [feature, module] = duplicateFeature();
        // The "All" category is found by its title and its position passed to reorganize after the
        // clean. The last match wins, and 0 is used when none matches.
        int64_t allIndex = 0;
        for (size_t i = 0; i < f->categoryInfo.size(); ++i)
            if (f->categoryInfo[i]->title == kDuplicateAllTitle) allIndex = static_cast<int64_t>(i);
        CleanPlan plan = MultipleCleanService::plan(f->categoryInfo, module ? module->finder : 0,
                                                    MultipleCleanService::Entry::Duplicates);
        platform::RunObserver<CleanReport> obs;
        obs.progress = std::move(progress);
        obs.done = [f, done, allIndex](platform::Completion<CleanReport> c) {
            f->categoryInfo = c.results.categories;
            // The duplicate tree is rebuilt around the "All" category here; there is no
            // sumCategorySizes call as in the other cleans.
            DuplicateService::reorganize(f->categoryInfo, allIndex);
            done(outcomeOf(c));
        };
        return MultipleCleanService::start(std::move(plan), f->categoryInfo, std::move(obs));
    };
    return e;
}

ResultEngine similarEngine() {
    ResultEngine e;
    e.idleText = QObject::tr("Scan the Pictures folder for pictures that look alike.");
    e.choiceLabel = QObject::tr("Keep:");
    e.choices << QObject::tr("the largest picture") << QObject::tr("the newest picture")
              << QObject::tr("the first picture (path order)");
    e.thumbnailSize = 48;
    // The pictures' sizes in pixels, from the last scan.
    auto sizes = std::make_shared<std::map<std::string, platform::PictureSize>>();
    e.columns = {{"Dimensions",
                  [sizes](const CategoryInfo&, const DetailInfo* d) {
                      if (!d) return ColumnCell{};
                      auto it = sizes->find(d->url.path());
                      if (it == sizes->end()) return ColumnCell{};
                      const auto& s = it->second;
                      // The cell also carries width times height as a number, computed in double
                      // so large sizes do not overflow an integer product. For example, 4000 ×
                      // 3000 gives 12,000,000.
                      return ColumnCell{QString("%1 × %2").arg(s.width).arg(s.height),
                                        static_cast<double>(s.width) * s.height};
                  },
                  [] { return QString("88888 × 88888"); }},
                 modifiedColumn()};
    e.folder = std::make_shared<QString>();
    e.scan = [sizes, folder = e.folder](int choice, ProgressFn progress,
                                        std::function<void(ScanOutcome)> done) {
        auto [feature, module] = similarFeature();
        if (!feature) {
            done(missingFeature("Similar"));
            return platform::RunHandlePtr{};
        }
        SimilarRequest r;
        r.feature = feature;
        r.level = loadSimilarityLevel();
        if (!folder->isEmpty()) r.roots = {folder->toStdString()};
        // The choices map by position: 1 is Newest, 2 is First, and any other value is Largest, as
        // listed above.
        SimilarKeepRule rule = choice == 1   ? SimilarKeepRule::Newest
                               : choice == 2 ? SimilarKeepRule::First
                                             : SimilarKeepRule::Largest;
        platform::RunObserver<SimilarOutcome> obs;
        obs.progress = std::move(progress);
        obs.done = [done, rule, sizes](platform::Completion<SimilarOutcome> c) {
            *sizes = c.results.dimensions;
            ScanOutcome o = finderOutcome(c);
            // Tick every picture of a group but the one the rule keeps.
            if (o.feature) chooseSimilarToRemove(*o.feature, rule, c.results.dimensions);
            done(std::move(o));
        };
        return SimilarService::start(std::move(r), std::move(obs));
    };
    // Plan and clean go through multipleClean, which looks the similar feature up again each time.
    return multipleClean(std::move(e), MultipleCleanService::Entry::SimilarImages, similarFeature);
}

ResultEngine largeOldEngine() {
    ResultEngine e;
    e.idleText = QObject::tr("Scan the home folder for large files and files not used for long.");
    // A file is listed by size and by age: ticking it in one category ticks it in the other.
    e.sharedRecords = true;
    e.columns = {modifiedColumn()};
    e.folder = std::make_shared<QString>();
    // This tool offers no choice, so the index is ignored.
    e.scan = [folder = e.folder](int, ProgressFn progress, std::function<void(ScanOutcome)> done) {
        auto [feature, module] = largeOldFeature();
        if (!feature) {
            done(missingFeature("LargeAndOldFiles"));
            return platform::RunHandlePtr{};
        }
        LargeAndOldRequest r;
        r.feature = feature;
        if (!folder->isEmpty()) r.root = folder->toStdString();
        platform::RunObserver<LargeAndOldOutcome> obs;
        obs.progress = std::move(progress);
        obs.done = [done](platform::Completion<LargeAndOldOutcome> c) {
            ScanOutcome o = finderOutcome(c);
            // Nothing is ticked until the person chooses: these are not junk.
            if (o.feature) app::untickAll(*o.feature);
            done(std::move(o));
        };
        return LargeAndOldFileService::start(std::move(r), std::move(obs));
    };
    return multipleClean(std::move(e), MultipleCleanService::Entry::LargeAndOldFiles,
                         largeOldFeature);
}

// trashed is a list of application paths shared with code outside this engine. Each scan takes the
// whole list and empties it.
ResultEngine uninstallEngine(std::shared_ptr<QStringList> trashed) {
    ResultEngine e;
    e.idleText = QObject::tr(
        "Scan for the applications you installed yourself, each with the files it left behind.");
    // The applications of the last scan, one per category.
    auto apps = std::make_shared<std::vector<InstalledApplication>>();
    auto versions = std::make_shared<QStringList>();  // by application
    // A category is one application (its position in the list is the category's finder).
    auto appOf = [apps](const CategoryInfo& c) -> const InstalledApplication* {
        // A category's finder is its application's index in the last scan's list. A value outside
        // that list gives null, so the title and path come back empty.
        return c.finder >= 0 && c.finder < static_cast<int64_t>(apps->size())
                   ? &(*apps)[static_cast<size_t>(c.finder)]
                   : nullptr;
    };
    e.categoryTitle = [appOf](const CategoryInfo& c) {
        const auto* app = appOf(c);
        return app ? qs(app->name) : QString();
    };
    e.categoryPath = [appOf](const CategoryInfo& c) {
        const auto* app = appOf(c);
        return app ? qs(app->path) : QString();
    };
    e.columns = {{"Version", [versions](const CategoryInfo& c, const DetailInfo* d) {
                      // Only the category row (no detail) gets a version, taken by the same finder
                      // index.
                      if (d || c.finder < 0 || c.finder >= versions->size()) return ColumnCell{};
                      return ColumnCell{versions->at(static_cast<qsizetype>(c.finder))};
                  }}};
    e.scan = [apps, versions, trashed](int, ProgressFn progress,
                                       std::function<void(ScanOutcome)> done) {
        auto [feature, module] = uninstallerFeature();
        if (!feature) {
            done(missingFeature("Uninstaller"));
            return platform::RunHandlePtr{};
        }
        UninstallRequest r;
        r.feature = feature;
        // This scan takes the trashed applications asked for so far; later ones wait for the next.
        QStringList asked = std::exchange(*trashed, {});
        for (const auto& t : asked) r.alsoApplications.push_back(t.toStdString());
        platform::RunObserver<UninstallOutcome> obs;
        obs.progress = std::move(progress);
        obs.done = [done, apps, versions, asked](platform::Completion<UninstallOutcome> c) {
            ScanOutcome o = finderOutcome(c);
            *apps = c.results.applications;
            versions->clear();
            for (const auto& app : *apps) *versions << versionOf(app);
            if (o.feature) {
                // Nothing goes before the person chooses; a trashed application is ticked
                // and opened, as the notification's Clean asked.
                for (size_t i = 0; i < o.feature->categoryInfo.size(); ++i) {
                    // Every category's selection is set explicitly, ticked only when its path was
                    // asked for. The first such category becomes the focus.
                    bool wanted = i < apps->size() && asked.contains(qs((*apps)[i].path));
                    updateSelection(*o.feature, tickedIf(wanted), static_cast<int64_t>(i), -1, -1,
                                    false, false);
                    if (wanted && o.focus < 0) o.focus = static_cast<int>(i);
                }
            }
            done(std::move(o));
        };
        return UninstallerService::start(std::move(r), std::move(obs));
    };
    // The ticked entries by the command's removal rules; a ticked Flatpak application is
    // removed by flatpak first, as the command line does.
    auto planOf = [apps](const FeatureInfo& f) {
        auto module = uninstallerFeature().second;
        return UninstallerService::uninstallPlanOfTicked(f, *apps, module ? module->finder : 0);
    };
    e.plan = [planOf](const FeatureInfo& f, bool listed) {
        UninstallPlan plan = planOf(f);
        PlanSummary s = summaryOf(plan.files, listed);
        // summaryOf counted only the files, so the count and bytes are overwritten with the whole
        // plan's totals, Flatpak applications included.
        s.count = plan.count();
        s.bytes = plan.bytes();
        if (listed)
            for (const auto& fp : plan.flatpaks) {
                QString line = QObject::tr("%1: the Flatpak application, removed by flatpak")
                                   .arg(qs(fp.app.name));
                // Each Flatpak line and row is put in front, so Flatpak applications come before
                // the files. With several, the last one in plan order ends up first.
                s.perCategory = s.perCategory.isEmpty() ? line : line + '\n' + s.perCategory;
                s.rows.insert(s.rows.begin(), PreviewRow{qs(fp.app.name), qs(fp.app.path), fp.size,
                                                         QObject::tr("Flatpak application")});
            }
        return s;
    };
    e.clean = [planOf](const FeatureInfoPtr& f, ProgressFn progress,
                       std::function<void(CleanOutcome)> done) {
        platform::RunObserver<CleanReport> obs;
        obs.progress = std::move(progress);
        obs.done = [f, done](platform::Completion<CleanReport> c) {
            // The clean's categories replace the feature's as they come back; no sizes are summed
            // again here.
            f->categoryInfo = c.results.categories;
            done(outcomeOf(c));
        };
        return UninstallerService::startUninstall(planOf(*f), f->categoryInfo, std::move(obs));
    };
    return e;
}

ResultEngine privacyEngine() {
    ResultEngine e;
    e.idleText =
        QObject::tr("Scan to see the browsers' history, cookies, logins and other traces.");
    for (int k = 0; k < kPrivacyKindCount; ++k)
        if (isNamedOnlyKind(k)) e.namedOnly << qs(kPrivacyKindNames[static_cast<size_t>(k)]);
    // A browser's row (a visit, a cookie) has a date but no size of its own: its bytes are an
    // estimate of the row, which is no help to anyone.
    e.unsized = [](const DetailInfo& d) {
        // Only privacy files without a location are marked; a row that points to a file keeps its
        // size.
        return d.kind == DetailKind::PrivacyFile && d.url.empty();
    };
    e.columns = {{"Date",
                  [](const CategoryInfo&, const DetailInfo* d) {
                      return d && d->children.empty() ? dateCell(d->date) : ColumnCell{};
                  },
                  widestDate}};
    // A visit's, a search's or a download's web address, as the browser's store wrote it: its
    // controls and direction marks are shown as replacement marks, and the Location column
    // elides it in the middle (the tooltip holds it whole).
    e.recordPlace = [](const DetailInfo& d) {
        QString address = qs(d.address().value_or(""));
        for (QChar& c : address)
            if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format ||
                c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
                c = QChar::ReplacementCharacter;
        return address;
    };
    // One service for the page's life: its locations follow the layout at the first scan.
    auto service = std::make_shared<std::shared_ptr<PrivacyService>>();
    // The service is created on the first scan or clean, and the same instance is then shared by
    // both lambdas for the engine's life.
    auto get = [service] {
        if (!*service) *service = std::make_shared<PrivacyService>();
        return *service;
    };
    e.scan = [get](int, ProgressFn progress, std::function<void(ScanOutcome)> done) {
        auto s = get();
        platform::RunObserver<PrivacyScanResult> obs;
        obs.progress = std::move(progress);
        obs.done = [done, s](platform::Completion<PrivacyScanResult> c) {
            ScanOutcome o;
            // The browsers are the categories of a feature made for the screen.
            o.feature = std::make_shared<FeatureInfo>(
                0, FeatureKind::Clean, TickState::ticked, "", std::nullopt, "Privacy", "",
                std::vector<CategoryURL>{}, c.results.categories);
            o.total = c.results.total;
            o.stopped = c.stopped;
            o.error = qs(c.error);
            addProblems(o.notices, c.results.problems);
            // One notice is added per running browser, after the problem notices.
            for (const auto& b : s->runningBrowsers())
                o.notices << QObject::tr("%1 is running; its databases may be locked.").arg(qs(b));
            done(std::move(o));
        };
        return s->startScan(std::move(obs));
    };
    e.plan = [](const FeatureInfo& f, bool listed) {
        PrivacyPlan plan = PrivacyPlan::fromTicked(f.categoryInfo);
        PlanSummary s;
        s.count = plan.count();
        s.bytes = plan.bytes();
        if (!listed) return s;
        QStringList kinds, warnings;
        for (const auto& k : plan.kinds) {
            kinds << QString("%1 %2: %3, %4")
                         .arg(qs(k.browser), localizedText(k.kindTitle),
                              counted("%n records", k.count), humanBytes(k.bytes));
            const QString group = qs(k.browser) + " — " + localizedText(k.kindTitle);
            // A record without a path is located at its browser's name.
            for (const auto& r : k.entries)
                s.rows.push_back(
                    {qs(r.title), r.path.empty() ? qs(k.browser) : qs(r.path), r.size, group});
            // A whole kind goes in one statement: one row stands for it.
            if (k.entries.empty() && k.count > 0)
                s.rows.push_back({localizedText(k.kindTitle), qs(k.browser), k.bytes, group});
            // Ticked records that the clean leaves (they point outside the scanned tree).
            if (!k.outside.empty())
                kinds << QObject::tr("%1 %2: %3 records stay (%4)")
                             .arg(qs(k.browser), qs(k.kindTitle))
                             .arg(k.outside.size())
                             .arg(QObject::tr(platform::kOutsideScannedTree));
            // The user's own things, not traces: say what they are before they go.
            QString warning;
            if (k.count && k.kind == kDownloadedFiles)
                warning = QObject::tr(
                    "Downloaded Files: the downloaded documents themselves will be removed, not "
                    "only their history.");
            else if (k.count && k.kind == kLoginHistory)
                warning = QObject::tr(
                    "Login History: the saved logins (user names and passwords) will be removed.");
            // A warning shared by several browsers is listed once.
            if (!warning.isEmpty() && !warnings.contains(warning)) warnings << warning;
        }
        // Warnings come first, then one line per kind, so they are read before the counts.
        s.perCategory = (warnings + kinds).join('\n');
        return s;
    };
    e.clean = [get](const FeatureInfoPtr& f, ProgressFn progress,
                    std::function<void(CleanOutcome)> done) {
        auto s = get();
        // The planned count is taken from the ticks before the clean starts, to compare with what
        // a stopped clean removed.
        int64_t planned = PrivacyPlan::fromTicked(f->categoryInfo).count();
        platform::RunObserver<PrivacyTally> obs;
        obs.progress = std::move(progress);
        obs.done = [done, s, planned](platform::Completion<PrivacyTally> c) {
            CleanOutcome o;
            o.removed = c.results.count;
            o.freed = c.results.bytes;
            o.stopped = c.stopped;
            o.error = qs(c.error);
            for (const auto& m : c.results.messages) o.leftBehind << qs(m);
            // For example, a stop after 320 of 500 planned records adds "180 records were left in
            // place".
            if (c.stopped && c.results.count < planned)
                o.leftBehind << QObject::tr("%1 records were left in place: the clean was stopped.")
                                    .arg(planned - c.results.count);
            done(std::move(o));
        };
        return s->startClean(f->categoryInfo, std::move(obs));
    };
    return e;
}

}  // namespace clarimond::desktop

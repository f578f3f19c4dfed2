/*
 * Holds the output and control helpers shared by the clarimond commands. Text meant for the
 * terminal passes through escapeForTerminal. JSON passes through jsonText, which adds
 * percent-encoded *Bytes siblings for path strings that are not valid UTF-8.
 * installInterruptHandler arms SIGINT so that interrupted() turns true and a waiting main queue is
 * woken; helperCall and runFinderClean poll interrupted() as their stop condition.
 * finishFinderClean asks for confirmation and then calls runFinderClean, which draws a throttled
 * ProgressLine on stderr and reports the result as text or through the caller's JSON callback.
 */
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <mutex>
#include <thread>
#include <vector>

#include "Cli.h"
#include "JsonFields.h"
#include "app/LocalizationServices.h"
#include "app/Quantities.h"
#include "clean/CleanPlan.h"
#include "clean/MultipleCleanService.h"
#include "helper/XPCUtil.h"
#include "model/CategorySizes.h"
#include "model/Modules.h"
#include "model/ResultTree.h"
#include "platform/ipc/XPCConnection.h"
#include "platform/run/Dispatch.h"
#include "platform/run/Run.h"

namespace clarimond::cli {

namespace {
// Set by the SIGINT handler and never cleared here, so once it is set, every later interrupted()
// call returns true.
std::atomic<bool> gInterrupted{false};
// Read and write ends of the wake pipe. Both stay -1 until installInterruptHandler creates the
// pipe, and the handler checks this before writing.
int gWakePipe[2] = {-1, -1};
// A waiting main queue sleeps on a condition variable that no signal wakes: the handler writes
// to a pipe, and a thread that reads it queues an empty block, which wakes the queue to look.
void onInterrupt(int) {
    gInterrupted = true;
    if (gWakePipe[1] >= 0) {
        // errno is saved and restored because write may change it underneath whatever code the
        // signal interrupted. The write result is ignored, and the write end is non-blocking, so a
        // full pipe cannot hang the handler.
        int saved = errno;
        [[maybe_unused]] ssize_t n = ::write(gWakePipe[1], "!", 1);
        errno = saved;
    }
}
int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}  // namespace

// Makes text safe to print. ASCII controls and DEL become \xHH, and so does each byte of a C1
// control or of malformed UTF-8; valid UTF-8 passes through unchanged. For example, ESC [31m
// prints as \x1B[31m, and the bytes C2 9B (U+009B) print as \xC2\x9B.
std::string escapeForTerminal(std::string_view text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    auto escape = [&](unsigned char c) {
        out += "\\x";
        out += hex[c >> 4];
        out += hex[c & 15];
    };
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            if (c < 0x20 || c == 0x7F)
                escape(c);
            else
                out += static_cast<char>(c);
            ++i;
            continue;
        }
        // Length and smallest code point of a sequence led by c; 0 for a byte that cannot lead.
        size_t len = c >= 0xC2 && c <= 0xDF   ? 2
                     : c >= 0xE0 && c <= 0xEF ? 3
                     : c >= 0xF0 && c <= 0xF4 ? 4
                                              : 0;
        // Lead bytes C0, C1 and F5 through FF get length 0, so each is escaped alone. C0 and C1
        // could only start overlong two-byte forms, which is why two-byte sequences need no
        // overlong check below.
        uint32_t cp = len == 2 ? (c & 0x1Fu) : len == 3 ? (c & 0x0Fu) : (c & 0x07u);
        bool ok = len > 0 && i + len <= n;
        for (size_t k = 1; ok && k < len; ++k) {
            ok = (p[i + k] & 0xC0) == 0x80;
            cp = (cp << 6) | (p[i + k] & 0x3Fu);
        }
        // Rejects overlong three- and four-byte forms, values above U+10FFFF and UTF-16
        // surrogates. An invalid sequence escapes only its lead byte; the following bytes are then
        // examined on their own, so each stray continuation byte is escaped as well.
        if (ok && ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
                   (cp >= 0xD800 && cp <= 0xDFFF)))
            ok = false;
        if (!ok) {
            escape(c);
            ++i;
            continue;
        }
        if (cp >= 0x80 && cp <= 0x9F) {  // C1 controls (CSI among them)
            for (size_t k = 0; k < len; ++k) escape(p[i + k]);
        } else {
            out.append(text.substr(i, len));
        }
        i += len;
    }
    return out;
}

// Example: plural(1, "file", "files") gives "1 file" when the tables have no "%n files" entry. A
// lookup that returns the key unchanged is taken to mean there is no entry.
std::string plural(int64_t n, const char* one, const char* many) {
    // The tables hold "%n <many>" with the language's forms; English words otherwise.
    const std::string key = std::string("%n ") + many;
    if (app::localized(key) != key) return app::localizedCount(key, n);
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Wraps runHelperCall with shutDownAtEnd set. The wait stops on Ctrl-C or when the optional
// shouldStop returns true; an empty shouldStop never stops it.
platform::Completion<HelperAnswer> helperCall(
    std::function<void(std::shared_ptr<DeleteFilesProgressProtocol>)> send, int64_t answerIndex,
    std::function<bool()> shouldStop) {
    HelperCall call;
    call.send = std::move(send);
    call.answerIndex = answerIndex;
    call.shutDownAtEnd = true;
    return runHelperCall(std::move(call), [stop = std::move(shouldStop)] {
        return interrupted() || (stop && stop());
    });
}

// Fills feature and module only on success. On failure it prints which case happened: an absent
// feature when catalogError is empty, a malformed catalog otherwise.
bool catalogFeature(app::Tool tool, FeatureInfoPtr& feature, ModuleInfoPtr& module) {
    auto found = app::toolFeature(tool);
    if (!found) {
        fail(found.catalogError.empty()
                 ? "the feature catalog has no " + std::string(app::toolName(tool)) + " feature"
                 : "the feature catalog is malformed: " + found.catalogError);
        return false;
    }
    feature = found.feature;
    module = found.module;
    return true;
}

int runFinderClean(const CleanPlan& plan, FeatureInfo& f, bool json, const char* one,
                   const char* many, const std::function<void(const CleanReport&)>& report) {
    ProgressLine line;
    auto done = platform::runBlocking<CleanReport>(
        [&](platform::RunObserver<CleanReport> o) {
            return MultipleCleanService::start(plan, f.categoryInfo, std::move(o));
        },
        [&](const platform::Progress& p) {
            line.update("removing " + std::to_string(p.items) + " of " +
                        std::to_string(plan.count()) + "  " + escapeForTerminal(p.path));
        },
        [] { return interrupted(); });
    // After the run, the progress line is erased, the helper connection and any on-demand helpers
    // are shut down, and f's categories are replaced by the result's and summed again.
    line.clear();
    XPCUtil::shared().quitXPC();
    platform::stopHelpersStartedOnDemand();
    f.categoryInfo = done.results.categories;
    sumCategorySizes(f.categoryInfo);
    if (json) {
        report(done.results);
    } else {
        std::cout << (done.stopped ? "Stopped: removed " : "Removed ")
                  << plural(done.results.removed, one, many) << ", freed "
                  << formatBytes(done.results.freed) << ".\n";
        for (const auto& l : done.results.leftBehind)
            std::cout << "  left behind: " << escapeForTerminal(l.path) << "  ("
                      << escapeForTerminal(readable(l.reason)) << ")\n";
    }
    // Success needs both a complete run and nothing left behind; a stopped run fails even if every
    // item it attempted was removed.
    return done.results.leftBehind.empty() && !done.stopped ? kExitOk : kExitFailure;
}

namespace {
// A field of JsonFields.h set on a document object.
auto setIn(nlohmann::json& j) {
    // Captures j by reference, so the returned setter must be used while j is alive; each caller
    // uses it at once.
    return [&j](const char* key, const auto& value) { j[key] = value; };
}
}  // namespace

void addRecordIds(const DetailInfo& d, nlohmann::json& j) { recordIdFields(d, setIn(j)); }

int finishFinderClean(const CleanPlan& plan, FeatureInfo& f, const FinderCleanChoice& choice,
                      const std::function<void(const CleanReport&)>& report) {
    // Neither a dry run nor an empty plan deletes anything or asks. JSON mode still gets a report,
    // built from an empty CleanReport.
    if (choice.dryRun || choice.count == 0) {
        if (choice.json)
            report({});
        else
            std::cout << (choice.count == 0 ? "Nothing to clean." : "Dry run: nothing was deleted.")
                      << "\n";
        return kExitOk;
    }
    if (!choice.yes &&
        !confirm("Permanently remove " + plural(choice.count, choice.one, choice.many) + " (" +
                 formatBytes(choice.bytes) + ")?")) {
        fail("not confirmed (use --yes to clean without asking); nothing was deleted");
        return kExitFailure;
    }
    return runFinderClean(plan, f, choice.json, choice.one, choice.many, report);
}

nlohmann::json recordJson(const DetailInfo& d,
                          const std::function<void(const DetailInfo&, nlohmann::json&)>& extra) {
    nlohmann::json j = nlohmann::json::object();
    recordFields(d, setIn(j));
    if (extra) extra(d, j);
    nlohmann::json children = nlohmann::json::array();
    // Children are converted with the same extra callback, so extra runs once for every record at
    // every depth.
    for (const auto& c : d.children) children.push_back(recordJson(*c, extra));
    j[kRecordList] = std::move(children);
    return j;
}

nlohmann::json categoriesJson(const std::vector<CategoryInfoPtr>& categories,
                              const std::function<nlohmann::json(const DetailInfo&)>& detail) {
    nlohmann::json cats = nlohmann::json::array();
    for (const auto& c : categories) {
        nlohmann::json cat = nlohmann::json::object();
        categoryFields(*c, setIn(cat));
        nlohmann::json details = nlohmann::json::array();
        for (const auto& d : c->details) details.push_back(detail(*d));
        cat[kCategoryList] = std::move(details);
        cats.push_back(std::move(cat));
    }
    return cats;
}

nlohmann::json featureJson(const FeatureInfo& f, int64_t total, bool stopped,
                           const std::function<nlohmann::json(const DetailInfo&)>& detail) {
    nlohmann::json j = nlohmann::json::object();
    featureFields(f, total, stopped, setIn(j));
    j[kFeatureList] = categoriesJson(f.categoryInfo, detail);
    return j;
}

std::string readable(const std::string& key) { return app::localized(key); }

std::string formatBytes(int64_t bytes) { return app::formatBytes(bytes); }

// The line is drawn only when stderr is a terminal, so redirected output gets no carriage-return
// clutter.
ProgressLine::ProgressLine() : enabled_(::isatty(STDERR_FILENO) == 1) {}
ProgressLine::~ProgressLine() { clear(); }

void ProgressLine::update(const std::string& text) {
    if (!enabled_) return;
    int64_t now = nowMs();
    // After the first draw, any update that arrives within 80 ms of the last drawn one is dropped.
    if (shown_ && now - lastDrawMs_ < 80) return;  // a terminal cannot show more than this
    lastDrawMs_ = now;
    std::string safe = escapeForTerminal(text);
    // Long text keeps its tail. Above 110 characters, the last 107 are shown after "...", 110 in
    // all, so the end of a path stays visible.
    std::string line = safe.size() > 110 ? "..." + safe.substr(safe.size() - 107) : safe;
    // \r returns to column 0 and ESC [K erases to the end of the line, so each update overwrites
    // the previous one.
    std::fprintf(stderr, "\r\033[K%s", line.c_str());
    std::fflush(stderr);
    shown_ = true;
}

void ProgressLine::clear() {
    if (!enabled_ || !shown_) return;
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    shown_ = false;
}

// Asks on stderr and reads one line from stdin. Only y, Y, yes and Yes count as yes; an empty
// line, end of input or any other text counts as no.
bool confirm(const std::string& question) {
    if (::isatty(STDIN_FILENO) != 1) {
        std::cerr << escapeForTerminal(question)
                  << " [y/N] no terminal to ask; pass --yes to go ahead\n";
        return false;
    }
    std::cerr << escapeForTerminal(question) << " [y/N] " << std::flush;
    std::string answer;
    if (!std::getline(std::cin, answer)) return false;
    return answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes";
}

// Formats the time in UTC to whole seconds with a trailing Z.
std::string isoDate(std::chrono::system_clock::time_point t) {
    std::time_t tt = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    ::gmtime_r(&tt, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

// Categories with no items are skipped. With details, each category lists the plan entries whose
// category equals its finder, scanning every entry once per category.
void printPlan(const CleanPlan& plan, const std::string& heading, bool details) {
    int64_t n = plan.count();
    std::cout << escapeForTerminal(readable(heading)) << ": " << n
              << (n == 1 ? " item, " : " items, ") << formatBytes(plan.bytes()) << " to remove\n";
    for (const auto& p : plan.categories) {
        if (p.count == 0) continue;
        std::cout << "  " << escapeForTerminal(readable(p.title)) << ": " << p.count
                  << (p.count == 1 ? " item, " : " items, ") << formatBytes(p.bytes);
        if (p.viaHelper)
            std::cout << " "
                      << app::localizedCount("(%n through the privileged helper)", p.viaHelper);
        std::cout << "\n";
        if (!details) continue;
        for (const auto& e : plan.entries) {
            if (e.category != p.finder) continue;
            std::cout << "    " << formatBytes(e.size) << "\t" << escapeForTerminal(e.path)
                      << (e.isDirectory ? "/" : "") << (e.viaHelper ? "  (helper)" : "") << "\n";
        }
    }
}

// Any state other than ticked and partlyTicked is named unticked.
std::string stateName(TickState state) {
    return state == TickState::ticked         ? "ticked"
           : state == TickState::partlyTicked ? "partlyTicked"
                                              : "unticked";
}

nlohmann::json planJson(const CleanPlan& plan) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& e : plan.entries)
        out.push_back({{"path", e.path},
                       {"size", e.size},
                       {"category", e.category},
                       {"folder", e.isDirectory},
                       {"viaHelper", e.viaHelper}});
    return out;
}

nlohmann::json planCategoriesJson(const CleanPlan& plan) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& p : plan.categories)
        out.push_back({{"finder", p.finder},
                       {"title", p.title},
                       {"count", p.count},
                       {"bytes", p.bytes},
                       {"viaHelperCount", p.viaHelper}});
    return out;
}

nlohmann::json leftBehindJson(const std::vector<LeftBehind>& left) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& l : left)
        out.push_back({{"path", l.path}, {"size", l.size}, {"reason", l.reason}});
    return out;
}

nlohmann::json cleanJson(const CleanPlan& plan, int64_t removed, int64_t freed,
                         const std::vector<LeftBehind>& left, bool dryRun,
                         nlohmann::json remaining) {
    return {{"removed", removed},
            {"freed", freed},
            {"plan", planJson(plan)},
            {"planCategories", planCategoriesJson(plan)},
            {"leftBehind", leftBehindJson(left)},
            {"dryRun", dryRun},
            {"remaining", std::move(remaining)}};
}

// Returns false at the first bad sequence. The mask for the lead byte is 0xFF >> (len + 1): 0x1F
// for two bytes, 0x0F for three, 0x07 for four. For example, C0 80 decodes to 0 with length 2 and
// is rejected as overlong.
bool isValidUtf8(std::string_view text) {
    size_t i = 0, n = text.size();
    while (i < n) {
        auto c = static_cast<unsigned char>(text[i]);
        size_t len = c < 0x80           ? 1
                     : (c >> 5) == 0x6  ? 2
                     : (c >> 4) == 0xE  ? 3
                     : (c >> 3) == 0x1E ? 4
                                        : 0;
        if (len == 0 || i + len > n) return false;
        uint32_t cp = len == 1 ? c : c & (0xFF >> (len + 1));
        for (size_t k = 1; k < len; ++k) {
            auto d = static_cast<unsigned char>(text[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8 either.
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
            (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
            return false;
        i += len;
    }
    return true;
}

// Keeps printable ASCII except % and writes every other byte as %HH, so 0xFF becomes %FF. Encoding
// % itself keeps the result decodable without ambiguity.
std::string percentBytes(const std::string& bytes) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (char ch : bytes) {
        auto c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c < 0x7F && c != '%') {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0xF]);
        }
    }
    return out;
}

namespace {
// Matches "path", or a key ending in "Path" with at least one character before it: mountPath
// matches, Path alone does not.
bool isPathKey(const std::string& key) {
    return key == "path" || (key.size() > 4 && key.compare(key.size() - 4, 4, "Path") == 0);
}
// Walks arrays and objects recursively. For each path-keyed string that is not valid UTF-8, it
// adds a sibling key plus "Bytes" holding the percent-encoded bytes, and leaves the original
// string in place.
void addPathBytes(nlohmann::json& j) {
    if (j.is_array()) {
        for (auto& e : j) addPathBytes(e);
        return;
    }
    if (!j.is_object()) return;
    std::vector<std::pair<std::string, std::string>> extra;
    for (auto it = j.begin(); it != j.end(); ++it) {
        if (it.value().is_string()) {
            const auto& text = it.value().get_ref<const std::string&>();
            if (isPathKey(it.key()) && !isValidUtf8(text))
                extra.emplace_back(it.key() + "Bytes", percentBytes(text));
        } else {
            addPathBytes(it.value());
        }
    }
    // New keys are added only after the loop, because inserting into the object while iterating
    // over it would invalidate the iterator.
    for (auto& [k, v] : extra) j[k] = v;
}
}  // namespace

// document is taken by value, so the caller's object gets no Bytes keys. The replace handler puts
// U+FFFD in place of invalid UTF-8 in the dump, so the exact bytes survive only in the Bytes
// fields.
std::string jsonText(nlohmann::json document, int indent) {
    addPathBytes(document);
    return document.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool interrupted() { return gInterrupted.load(); }

// The pipe and its reader thread are created once per process, but the SIGINT handler is installed
// on every call. If pipe2 fails, the handler still sets the flag, but nothing wakes a waiting
// queue.
void installInterruptHandler() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (::pipe2(gWakePipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
        // Reads block; only the write end must never block in the handler.
        ::fcntl(gWakePipe[0], F_SETFL, 0);
        std::thread([] {
            char c;
            for (;;) {
                // A read interrupted by a signal is retried, while end of file or any other error
                // ends the thread. Each byte read posts one empty block.
                ssize_t n = ::read(gWakePipe[0], &c, 1);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) return;
                platform::MainQueue::shared().async([] {});
            }
        }).detach();
    });
    struct sigaction sa {};
    sa.sa_handler = onInterrupt;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, nullptr);
}

}  // namespace clarimond::cli

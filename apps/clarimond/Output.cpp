#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <iostream>

#include "Cli.h"
#include "clean/CleanPlan.h"

namespace clarimond::cli {

namespace {
std::atomic<bool> gInterrupted{false};
void onInterrupt(int) { gInterrupted = true; }
int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}  // namespace

std::string formatBytes(int64_t bytes) {
    static const char* units[] = {"bytes", "KB", "MB", "GB", "TB", "PB"};
    if (bytes < 1000) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    double v = static_cast<double>(bytes);
    int u = 0;
    while (v >= 1000 && u < 5) {
        v /= 1000;
        ++u;
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, v < 10 ? "%.2f %s" : (v < 100 ? "%.1f %s" : "%.0f %s"), v,
                  units[u]);
    return buf;
}

ProgressLine::ProgressLine() : enabled_(::isatty(STDERR_FILENO) == 1) {}
ProgressLine::~ProgressLine() { clear(); }

void ProgressLine::update(const std::string& text) {
    if (!enabled_) return;
    int64_t now = nowMs();
    if (shown_ && now - lastDrawMs_ < 80) return;  // a terminal cannot show more than this
    lastDrawMs_ = now;
    std::string line = text.size() > 110 ? "..." + text.substr(text.size() - 107) : text;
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

bool confirm(const std::string& question) {
    if (::isatty(STDIN_FILENO) != 1) {
        std::cerr << question << " [y/N] no terminal to ask; pass --yes to go ahead\n";
        return false;
    }
    std::cerr << question << " [y/N] " << std::flush;
    std::string answer;
    if (!std::getline(std::cin, answer)) return false;
    return answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes";
}

std::string isoDate(std::chrono::system_clock::time_point t) {
    std::time_t tt = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    ::gmtime_r(&tt, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

void printPlan(const CleanPlan& plan, const std::string& heading, bool details) {
    int64_t n = plan.count();
    std::cout << heading << ": " << n << (n == 1 ? " item, " : " items, ")
              << formatBytes(plan.bytes()) << " to remove\n";
    for (const auto& p : plan.categories) {
        if (p.count == 0) continue;
        std::cout << "  " << p.title << ": " << p.count << (p.count == 1 ? " item, " : " items, ")
                  << formatBytes(p.bytes);
        if (p.viaHelper) std::cout << " (" << p.viaHelper << " through the privileged helper)";
        std::cout << "\n";
        if (!details) continue;
        for (const auto& e : plan.entries) {
            if (e.category != p.finder) continue;
            std::cout << "    " << formatBytes(e.size) << "\t" << e.path
                      << (e.isDirectory ? "/" : "") << (e.viaHelper ? "  (helper)" : "") << "\n";
        }
    }
}

nlohmann::json planJson(const CleanPlan& plan, bool details) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& p : plan.categories) {
        nlohmann::json c = {{"finder", p.finder},
                            {"title", p.title},
                            {"count", p.count},
                            {"bytes", p.bytes},
                            {"viaHelper", p.viaHelper}};
        if (details) {
            nlohmann::json entries = nlohmann::json::array();
            for (const auto& e : plan.entries)
                if (e.category == p.finder)
                    entries.push_back({{"path", e.path},
                                       {"size", e.size},
                                       {"folder", e.isDirectory},
                                       {"viaHelper", e.viaHelper}});
            c["entries"] = std::move(entries);
        }
        out.push_back(std::move(c));
    }
    return out;
}

bool interrupted() { return gInterrupted.load(); }

void installInterruptHandler() {
    struct sigaction sa {};
    sa.sa_handler = onInterrupt;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, nullptr);
}

}  // namespace clarimond::cli

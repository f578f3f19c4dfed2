// clarimond-helper: the privileged helper tool.
//   --serve --socket PATH --uid UID [--label L --layout K --root R] [--idle-exit SECONDS]
//           [--shred-passes random,zeros]   (what a shred writes, pass by pass)
//   --install --label L [--layout macos|linux]   (run as root through pkexec; copies itself)
//   --uninstall --label L [--layout macos|linux]
//   --version
// Outside pkexec, --install/--uninstall also take --root DIR and --uid UID, for a private
// root that needs no administrator rights.
#include <cstdlib>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "HelperTool.h"
#include "platform/fs/Shred.h"
#include "platform/ipc/XPCConnection.h"
#include "platform/system/ServiceManager.h"

#ifndef CLARIMOND_VERSION
#define CLARIMOND_VERSION "0.0.0"
#endif

using namespace clarimond;

namespace {

int usage() {
    std::cerr
        << "usage: clarimond-helper --serve --socket PATH --uid UID [--idle-exit SECONDS]\n"
           "                        [--shred-passes random|zeros|ones[,...]]\n"
           "       clarimond-helper --install|--uninstall --label LABEL [--layout macos|linux]\n"
           "       clarimond-helper --version\n";
    return 64;
}

std::optional<long long> number(const std::string& text) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    long long v = std::strtoll(text.c_str(), &end, 10);
    if (!end || *end || v < 0) return std::nullopt;
    return v;
}

}  // namespace

int main(int argc, char** argv) {
    std::string mode;
    std::map<std::string, std::string> opt;
    std::vector<std::string> clients;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--serve" || a == "--install" || a == "--uninstall" || a == "--version") {
            if (!mode.empty()) return usage();
            mode = a;
        } else if (a == "--client" && i + 1 < argc) {
            clients.push_back(argv[++i]);
        } else if (a.rfind("--", 0) == 0 && i + 1 < argc) {
            opt[a.substr(2)] = argv[++i];
        } else {
            return usage();
        }
    }
    if (mode == "--version") {
        std::cout << CLARIMOND_VERSION << "\n";
        return 0;
    }
    platform::HelperInstallPlan plan;
    plan.label = opt["label"];
    plan.kind =
        opt["layout"] == "macos" ? platform::LayoutKind::macOS : platform::LayoutKind::linux;
    plan.root = opt.count("root") ? opt["root"] : "/";

    if (mode == "--serve") {
        auto uid = number(opt["uid"]);
        if (opt["socket"].empty() || !uid) return usage();
        helper::ServeOptions serve;
        serve.socket = opt["socket"];
        serve.servedUid = static_cast<uid_t>(*uid);
        serve.label = plan.label;
        plan.servedUid = serve.servedUid;
        serve.installed = plan;
        serve.clients = clients;
        serve.login = opt["login"];
        if (opt.count("connection-idle")) {
            auto s = number(opt["connection-idle"]);
            if (!s || *s == 0) return usage();
            serve.connectionIdle = std::chrono::seconds(*s);
        }
        if (opt.count("shred-passes")) {
            auto passes = platform::parseShredPasses(opt["shred-passes"]);
            if (!passes) return usage();
            serve.shredPasses = *passes;
        }
        if (opt.count("idle-exit")) {
            auto s = number(opt["idle-exit"]);
            if (!s) return usage();
            serve.idleExit = std::chrono::seconds(*s);
        }
        int code = helper::HelperTool(serve).run();
        std::cout.flush();
        std::quick_exit(code);
    }
    if (mode == "--install" || mode == "--uninstall") {
        if (!platform::ServiceManager::isValidLabel(plan.label)) return usage();
        if (auto caller = platform::pkexecCallerID()) {
            // Run by an administrator's consent for the calling user: the real system paths,
            // and the helper serves that user alone, whatever the arguments say.
            plan.root = "/";
            plan.servedUid = *caller;
        } else if (auto uid = number(opt["uid"])) {
            plan.servedUid = static_cast<uid_t>(*uid);
        } else {
            plan.servedUid = platform::currentUserID();
        }
        plan.sourceExecutable = platform::currentExecutablePath();
        plan.clients = clients;
        plan.login = opt["login"];
        return mode == "--install" ? platform::installHelperFiles(plan)
                                   : platform::removeHelperFiles(plan);
    }
    return usage();
}

#include "HelperTool.h"

#include <algorithm>
#include <iostream>
#include <map>
#include <thread>

#include "Operations.h"
#include "helper/HelperProtocol.h"
#include "model/Modules.h"
#include "platform/core/Path.h"
#include "platform/fs/NoFollowRemove.h"
#include "platform/system/Bundle.h"
#include "platform/system/Layout.h"

#ifndef CLARIMOND_VERSION
#define CLARIMOND_VERSION "0.0.0"
#endif

namespace clarimond::helper {

using platform::PlistValue;

namespace {

int64_t nowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

PlistValue envelope(int64_t id, std::optional<PlistValue> reply, bool last) {
    PlistValue e = PlistValue::dict();
    e.set("id", PlistValue(static_cast<long long>(id)));
    if (reply) e.set("reply", std::move(*reply));
    if (last) e.set("last", true);
    return e;
}

PlistValue resultReply(bool ok, PlistValue::Dict folders, int64_t moduleIndex) {
    PlistValue r = PlistValue::dict();
    r.set("result", PlistValue(PlistValue::Array{PlistValue(ok), PlistValue(std::move(folders)),
                                                 PlistValue(static_cast<long long>(moduleIndex))}));
    return r;
}

}  // namespace

namespace {
std::map<int64_t, OperationHandler>& operations() {
    static std::map<int64_t, OperationHandler> table;
    return table;
}
}  // namespace

OperationRegistration::OperationRegistration(int64_t type, OperationHandler handler) {
    operations()[type] = handler;
}

OperationHandler findOperation(int64_t type) {
    auto it = operations().find(type);
    return it == operations().end() ? nullptr : it->second;
}

void HelperTool::handle(platform::XPCPeer& peer, int64_t id, const PlistValue& message,
                        std::vector<platform::UniqueFd>& descriptors) {
    const PlistValue* opValue = message.get("op");
    std::string op = opValue ? opValue->asString().value_or("") : "";
    auto integer = [&](const char* key, int64_t fallback) {
        const PlistValue* v = message.get(key);
        return v ? v->asInteger().value_or(fallback) : fallback;
    };
    if (op == helperop::kGetVersion) {
        PlistValue r = PlistValue::dict();
        r.set("version", CLARIMOND_VERSION);
        peer.send(envelope(id, r, true));
    } else if (op == helperop::kConnectWithEndpoint) {
        // A socket cannot hand over a listener endpoint; the socket's path stands for it.
        PlistValue r = PlistValue::dict();
        r.set("endpoint", options_.socket);
        peer.send(envelope(id, r, true));
    } else if (op == helperop::kUninstall) {
        // Answer first: under systemd, removing the units stops this very service.
        peer.send(envelope(id, std::nullopt, true));
        platform::removeHelperFiles(options_.installed);
        quit_ = true;
    } else if (op == helperop::kExitWithCode) {
        peer.send(envelope(id, std::nullopt, true));
        exitCode_ = static_cast<int>(integer("code", 0));
        quit_ = true;
    } else if (op == helperop::kOperationWithFolders) {
        int64_t type = integer("type", 0);
        int64_t moduleIndex = integer("moduleIndex", 0);
        const PlistValue* f = message.get("folders");
        static const PlistValue::Dict none;
        const PlistValue::Dict& folders = f && f->asDict() ? *f->asDict() : none;
        if (type == kHelperQuit) {
            peer.send(envelope(id, std::nullopt, true));
            quit_ = true;
        } else if (OperationHandler handler = findOperation(type)) {
            static const PlistValue noItems = PlistValue::array();
            const PlistValue* items = message.get("items");
            OperationRequest request{
                folders,
                type,
                moduleIndex,
                options_,
                [&](const PlistValue& p) { peer.send(envelope(id, p, false)); },
                items && items->isArray() ? *items : noItems,
                descriptors};
            OperationResult result = handler(request);
            peer.send(
                envelope(id, resultReply(result.ok, std::move(result.folders), moduleIndex), true));
        } else {
            peer.send(envelope(id, resultReply(false, {}, moduleIndex), true));
        }
    } else {
        peer.send(envelope(id, std::nullopt, true));
    }
}

void HelperTool::serve(std::unique_ptr<platform::XPCPeer> peer) {
    if (!peer->uid() || *peer->uid() != options_.servedUid) {
        std::cerr << "clarimond-helper: refused a client of uid "
                  << (peer->uid() ? std::to_string(*peer->uid()) : "unknown") << " (pid "
                  << peer->pid() << ")\n";
        peer->refuse("the helper serves another user");
        return;
    }
    // The program check below is no barrier: a library preloaded into clarimond, or a process
    // that connects and then has its parent exec clarimond, passes it. It only keeps other
    // programs from talking to the helper by mistake. What guards the system is the served
    // user (checked above from the socket's credentials) and each operation's own reach:
    // every operation must be safe for any program that user runs.
    std::string why;
    if (!isKnownClient(peer->pid(), why)) {
        std::cerr << "clarimond-helper: refused pid " << peer->pid() << ": " << why << "\n";
        peer->refuse("the client is not a program of this installation");
        return;
    }
    peer->dropWhenIdle(options_.connectionIdle);
    while (!quit_) {
        std::vector<platform::UniqueFd> descriptors;  // closed after the request, whatever it is
        auto message = peer->receive(&descriptors);
        if (!message) break;
        lastActivity_ = nowSeconds();
        const PlistValue* id = message->get("id");
        const PlistValue* body = message->get("message");
        if (!id || !id->asInteger() || !body || !body->isDict()) continue;
        handle(*peer, *id->asInteger(), *body, descriptors);
        lastActivity_ = nowSeconds();
    }
}

bool HelperTool::isKnownClient(pid_t pid, std::string& why) const {
    std::string exe = platform::processExecutable(pid);
    if (exe.empty()) {
        why = "its program cannot be told";
        return false;
    }
    if (std::find(options_.clients.begin(), options_.clients.end(), exe) ==
        options_.clients.end()) {
        why = exe + " is not one of the programs recorded at install";
        return false;
    }
    // On the real system a client program the user could rewrite is no client of ours.
    if (options_.installed.root == "/" && !platform::isRootOwnedAndProtected(exe)) {
        why = exe + " is not owned by root or may be changed by others";
        return false;
    }
    return true;
}

void HelperTool::findRemovalRoots() {
    std::string login =
        options_.installed.root == "/" ? platform::loginOfUser(options_.servedUid) : options_.login;
    if (login.empty()) login = platform::loginOfUser(options_.servedUid);
    if (login.empty()) return;
    platform::Layout layout = options_.installed.kind == platform::LayoutKind::macOS
                                  ? platform::Layout::macOS(options_.installed.root, login)
                                  : platform::Layout::linux(options_.installed.root, login);
    const std::string home = layout.home();
    std::vector<std::string> system;
    auto add = [&](std::string p) {
        platform::trimTrailingSlashes(p);
        // Places below the home folder are reached from the home folder itself.
        if (p.size() > 1 && platform::isConfinedAbsolutePath(p) && p != home &&
            !platform::isPathBelow(p, home))
            system.push_back(p);
    };
    auto catalog = Modules::load(platform::Bundle::main(), layout);
    for (const auto& m : catalog.modules)
        for (const auto& f : m->featureInfo)
            for (const auto& u : f->categoryURL)
                for (const auto& loc : u.url) add(loc.url.path());
    // The uninstaller's reach: the folders applications are installed in and the locations
    // their leftovers lie in (the helper removes only entries below them).
    for (const auto& f : layout.applicationFolders()) add(f);
    for (const auto& f : layout.leftoverLocations())
        if (!f.empty()) add(f);
    options_.removal = Reach{home, std::move(system)};
    options_.shredding = Reach{home, {}};
}

int HelperTool::run() {
    findRemovalRoots();
    std::string error;
    auto listener = platform::XPCListener::open(options_.socket, error);
    if (!listener) {
        std::cerr << "clarimond-helper: " << error << "\n";
        return 1;
    }
    lastActivity_ = nowSeconds();
    while (!quit_) {
        auto peer = listener->accept(std::chrono::milliseconds(200));
        if (peer && clients_ >= options_.maxConnections) {
            // Turned away at once: a flood of connections holds no thread and no memory.
            std::cerr << "clarimond-helper: turned away a client (pid " << peer->pid()
                      << "): " << options_.maxConnections << " already connected\n";
            continue;
        }
        if (peer) {
            ++clients_;
            lastActivity_ = nowSeconds();
            std::thread([this, p = std::move(peer)]() mutable {
                serve(std::move(p));
                lastActivity_ = nowSeconds();
                --clients_;
            }).detach();
            continue;
        }
        if (clients_ == 0 && nowSeconds() - lastActivity_ >= options_.idleExit.count()) break;
    }
    return exitCode_;
}

}  // namespace clarimond::helper

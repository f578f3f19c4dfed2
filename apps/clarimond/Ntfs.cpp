// clarimond ntfs list|files|add|unmount: NTFS volumes, their files, writing files onto them
// through the privileged helper, and unmounting.
#include <filesystem>
#include <iostream>
#include <thread>

#include "Cli.h"
#include "helper/HelperCall.h"
#include "platform/core/Path.h"
#include "platform/fs/FileSystem.h"
#include "platform/system/Layout.h"
#include "status/USBServices.h"

namespace clarimond::cli {

namespace {

using nlohmann::json;

// The volume named by which, and its row in the list.
USBModelsPtr findVolume(const std::string& which, int64_t* row = nullptr) {
    // Searches a fresh listing on each call and takes the first volume whose disk id, mount path
    // or device equals which. at counts the volumes passed over, so row receives the volume's
    // position in that listing. On no match this function prints the failure itself, so callers
    // return only an exit code.
    int64_t at = 0;
    for (auto& v : USBServices::listNTFSVolumes(platform::Layout::current())) {
        if (v->diskId == which || v->url.path() == which || v->device == which) {
            if (row) *row = at;
            return v;
        }
        ++at;
    }
    fail("no mounted NTFS volume \"" + which + "\" (see clarimond ntfs list)");
    return nullptr;
}

// Shows each mounted NTFS volume with its size, its write state from isMountedForWriting and its
// driver description, either as JSON or as one line each.
int runList(bool asJson) {
    auto volumes = USBServices::listNTFSVolumes(platform::Layout::current());
    if (asJson) {
        json a = json::array();
        for (const auto& v : volumes)
            a.push_back({{"device", v->diskId},
                         {"mountPoint", v->url.path()},
                         {"name", v->name},
                         {"size", v->size},
                         {"driver", v->description},
                         {"writable", USBServices::isMountedForWriting(*v)}});
        std::cout << jsonText(a) << "\n";
        return kExitOk;
    }
    if (volumes.empty()) {
        std::cout << "No NTFS volume is mounted.\n";
        return kExitOk;
    }
    for (const auto& v : volumes)
        std::cout << escapeForTerminal(v->diskId) << "  " << escapeForTerminal(v->url.path())
                  << "  " << escapeForTerminal(v->name) << "  " << formatBytes(v->size) << "  "
                  << (USBServices::isMountedForWriting(*v) ? "read-write" : "read-only") << " ("
                  << escapeForTerminal(v->description) << ")\n";
    return kExitOk;
}

// Lists the entries of the folder that filesFolder picks for the volume. Folders get a trailing
// slash in text output, and the JSON size is the raw byte count.
int runFiles(const std::string& which, bool asJson) {
    auto v = findVolume(which);
    if (!v) return kExitUsage;
    std::string folder = USBServices::filesFolder(*v, platform::Layout::current());
    v->files = USBServices::filesOf(folder);
    if (asJson) {
        json a = json::array();
        for (const auto& f : v->files)
            a.push_back({{"path", f->url.path()}, {"name", f->title}, {"size", f->size}});
        std::cout << jsonText(a) << "\n";
        return kExitOk;
    }
    for (const auto& f : v->files)
        std::cout << escapeForTerminal(f->title) << (f->kind == DetailKind::Folder ? "/" : "")
                  << "  " << formatBytes(f->size) << "\n";
    return kExitOk;
}

// Copies files onto a volume as one helper job: the helper first mounts the volume for writing
// (reply -1), then copies the files (reply -2).
int runAdd(const std::string& which, const std::vector<std::string>& given) {
    int64_t row = -1;
    auto v = findVolume(which, &row);
    if (!v) return kExitUsage;
    // All given paths are resolved and checked to exist before the helper is contacted, so a
    // single bad name means nothing is copied.
    if (given.empty()) {
        fail(readable("Please Add Files"));
        return kExitUsage;
    }
    std::vector<std::string> files;
    for (const auto& f : given) {
        std::string path = platform::commandLinePath(f);
        if (path.empty() || !platform::fileExists(path)) {
            fail("no such file: " + f);
            return kExitUsage;
        }
        files.push_back(path);
    }
    const auto& layout = platform::Layout::current();
    auto folders = USBServices::addFilesDictionary(*v, files, row);
    // Read before the job starts, so addFiles gets the write state the volume had before any mount
    // by the helper.
    bool writable = USBServices::isMountedForWriting(*v);
    std::atomic<int> outcome{-1};  // -1 running, 0 no mount, 1 copy sent
    std::thread worker;
    HelperCall call;
    // The mount (reply -1) and the copy (reply -2) are steps of one job: a failed mount ends it.
    call.send = [&](std::shared_ptr<DeleteFilesProgressProtocol> receiver) {
        // The steps run on a worker thread so the main queue stays free to receive helper replies.
        // The thread captures locals by reference, which is why it is joined below before any
        // return.
        worker = std::thread([&, steps = USBServices::helperSteps(*v, layout, receiver)] {
            outcome = USBServices::addFiles(folders, writable, steps) ? 1 : 0;
            // Posting an empty block wakes the main queue, so runHelperCall checks its stop
            // predicate again after outcome changes.
            platform::MainQueue::shared().async([] {});
        });
    };
    call.answerIndex = -2;
    // A failed mount reply ends the call at once, instead of waiting for a copy reply that will
    // not come.
    call.endsEarly = [](int64_t index, bool ok) { return index == -1 && !ok; };
    call.shutDownAtEnd = true;
    // The wait also stops on Ctrl-C, or when the worker reports that the writable mount never
    // appeared (outcome 0).
    auto done = runHelperCall(std::move(call), [&] { return interrupted() || outcome == 0; });
    worker.join();
    const HelperAnswer& replies = done.results;
    if (!done.error.empty()) {
        fail(done.error);
        return kExitFailure;
    }
    // A mount refusal is reported before outcome is checked, since it explains why the copy never
    // ran.
    if (auto mount = replies.reply(-1); mount && !mount->ok) {
        fail(readable("Cann't Add file to this disk") + " (the helper could not mount " +
             v->diskId + " for writing; is ntfs-3g installed?)");
        return kExitFailure;
    }
    if (outcome == 0) {
        fail("the writable mount of " + v->diskId + " did not appear");
        return kExitFailure;
    }
    const auto* copied = replies.reply(-2);
    // Each copied path is printed with its byte count first, even when the overall result is a
    // failure.
    for (const auto& [path, bytes] : replies.processed)
        std::cout << "copied  " << escapeForTerminal(path) << "  " << formatBytes(bytes) << "\n";
    int failures = 0;
    // An entry counts as failed unless helperEntryDone accepts its list; each failed entry is
    // printed by path.
    if (copied)
        for (const auto& [path, list] : copied->folders) {
            if (helperEntryDone(list)) continue;
            ++failures;
            std::cout << "not copied  " << escapeForTerminal(path) << "\n";
        }
    if (!copied) {
        fail("the helper did not answer the copy");
        return kExitFailure;
    }
    // Partial failures are reported before the overall ok flag is checked, so a reply with ok
    // false and no failed entries means nothing was copied.
    if (failures) {
        fail(std::to_string(failures) +
             " item(s) not copied, or not whole (unreadable for you, a link or a special file, "
             "or the name is taken on the volume)");
        return kExitFailure;
    }
    if (!copied->ok) {
        fail("nothing was copied");
        return kExitFailure;
    }
    return kExitOk;
}

// unmount either does the work itself, returns an error, or returns a request that the helper must
// carry out; the helper's answer to that request arrives under index 0.
int runUnmount(const std::string& which) {
    auto v = findVolume(which);
    if (!v) {
        fail(USBServices::kChooseDisk);
        return kExitUsage;
    }
    auto how = USBServices::unmount(*v, platform::Layout::current());
    if (how.helperRequest) {
        auto done = helperCall(how.helperRequest, 0);
        if (!done.error.empty()) {
            fail(done.error);
            return kExitFailure;
        }
        const auto* answer = done.results.reply(0);
        if (!answer || !answer->ok) {
            fail(v->url.path() + " could not be unmounted");
            return kExitFailure;
        }
    } else if (how.error) {
        fail(how.error.message());
        return kExitFailure;
    }
    std::cout << USBServices::kUnmountFinished << "\n";
    return kExitOk;
}

}  // namespace

// asJson, volume and files are shared by all four subcommands; this works because only the one
// parsed subcommand writes and reads them.
void registerNtfs(CLI::App& app, const Runner& run) {
    auto* ntfs = app.add_subcommand("ntfs", "NTFS volumes: list, files, add files, unmount");
    ntfs->require_subcommand(1);
    auto asJson = std::make_shared<bool>(false);
    auto volume = std::make_shared<std::string>();
    auto files = std::make_shared<std::vector<std::string>>();
    auto* list = ntfs->add_subcommand("list", "Mounted NTFS volumes");
    list->add_flag("--json", *asJson, "Print JSON");
    list->callback([=] { run([=] { return runList(*asJson); }); });
    auto* fl = ntfs->add_subcommand("files", "Top-level files of a volume");
    fl->add_option("VOLUME", *volume, "Device name or mount point")->required();
    fl->add_flag("--json", *asJson, "Print JSON");
    fl->callback([=] { run([=] { return runFiles(*volume, *asJson); }); });
    auto* add = ntfs->add_subcommand("add", "Copy files onto a volume (through the helper)");
    add->add_option("VOLUME", *volume, "Device name or mount point")->required();
    add->add_option("FILE", *files, "Files or folders to copy")->required();
    add->callback([=] {
        run([=] {
            installInterruptHandler();
            return runAdd(*volume, *files);
        });
    });
    auto* um = ntfs->add_subcommand("unmount", "Unmount a volume");
    um->add_option("VOLUME", *volume, "Device name or mount point")->required();
    um->callback([=] {
        run([=] {
            installInterruptHandler();
            return runUnmount(*volume);
        });
    });
}

CLARIMOND_COMMAND(85, "ntfs", registerNtfs);

}  // namespace clarimond::cli

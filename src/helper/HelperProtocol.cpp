/*
 * Encodes requests to the privileged helper as plist dictionaries whose "op" key names the
 * operation, and decodes the helper's replies. Each HelperProxy method builds its message with
 * request, adds its own fields and sends it on connection_ with a reply handler and a failure
 * handler. One-way operations pass empty handlers. entryIdentityValue and entryIdentity convert an
 * item identity to and from the dictionary the helper carries at the end of an entry's list.
 */
#include "helper/HelperProtocol.h"

namespace clarimond {

using platform::PlistValue;

namespace {
PlistValue request(const char* op) {
    PlistValue m = PlistValue::dict();
    m.set("op", op);
    return m;
}
}  // namespace

PlistValue entryIdentityValue(const platform::ItemIdentity& identity) {
    PlistValue d = PlistValue::dict();
    // All fields are stored as signed integers. A device or inode above 2^63 is stored as a
    // negative number, and entryIdentity casts it back to uint64_t with the same bits.
    d.set("device", PlistValue(static_cast<long long>(identity.device)));
    d.set("inode", PlistValue(static_cast<long long>(identity.inode)));
    d.set("type", PlistValue(static_cast<long long>(identity.type)));
    d.set("size", PlistValue(static_cast<long long>(identity.size)));
    d.set("mtimeNs", PlistValue(static_cast<long long>(identity.mtimeNs)));
    return d;
}

std::optional<platform::ItemIdentity> entryIdentity(const PlistValue& entry) {
    const PlistValue::Array* list = entry.asArray();
    // The identity must be the last element of the entry's list. An entry whose list ends in any
    // other value has no identity.
    if (!list || list->empty() || !list->back().isDict()) return std::nullopt;
    const PlistValue& d = list->back();
    auto number = [&](const char* key) -> std::optional<int64_t> {
        const PlistValue* v = d.get(key);
        return v ? v->asInteger() : std::nullopt;
    };
    auto device = number("device"), inode = number("inode"), type = number("type"),
         size = number("size"), mtime = number("mtimeNs");
    if (!device || !inode || !type || !size || !mtime) return std::nullopt;
    // The type must lie between 0 and Other, so an unknown number is rejected rather than cast
    // into the enum.
    if (*type < 0 || *type > static_cast<int64_t>(platform::ItemIdentity::Type::Other))
        return std::nullopt;
    platform::ItemIdentity id;
    id.device = static_cast<uint64_t>(*device);
    id.inode = static_cast<uint64_t>(*inode);
    id.type = static_cast<platform::ItemIdentity::Type>(*type);
    id.size = *size;
    id.mtimeNs = *mtime;
    return id;
}

void HelperProxy::connectWithEndpointReply(std::function<void(const std::string&)> reply) {
    connection_->send(
        request(helperop::kConnectWithEndpoint),
        [reply](const PlistValue& r) {
            const PlistValue* e = r.get("endpoint");
            // A missing or non-string endpoint gives "", the same as a transport failure, so
            // callers see both as an empty endpoint.
            if (reply) reply(e ? e->asString().value_or("") : "");
        },
        [reply](const std::string&) {
            if (reply) reply("");
        });
}

void HelperProxy::getVersionWithReply(std::function<void(const std::string&)> reply) {
    connection_->send(
        request(helperop::kGetVersion),
        [reply](const PlistValue& r) {
            const PlistValue* v = r.get("version");
            if (reply) reply(v ? v->asString().value_or("") : "");
        },
        [reply](const std::string&) {
            if (reply) reply("");
        });
}

// With no handlers, the reply is ignored and a send failure goes unreported.
void HelperProxy::uninstall() { connection_->send(request(helperop::kUninstall), {}, {}); }

void HelperProxy::exitWithCode(int64_t code) {
    PlistValue m = request(helperop::kExitWithCode);
    m.set("code", PlistValue(static_cast<long long>(code)));
    connection_->send(m, {}, {});
}

void HelperProxy::operationWithFolders(const PlistValue::Dict& folders, Reply reply, int64_t type,
                                       int64_t moduleIndex,
                                       std::shared_ptr<const HelperAttachment> attachment) {
    PlistValue m = request(helperop::kOperationWithFolders);
    m.set("folders", PlistValue(folders));
    m.set("type", PlistValue(static_cast<long long>(type)));
    m.set("moduleIndex", PlistValue(static_cast<long long>(moduleIndex)));
    // Only the integer descriptor values are collected. The descriptor objects stay with the
    // attachment.
    std::vector<int> descriptors;
    if (attachment) {
        m.set("items", attachment->items);
        for (const auto& fd : attachment->descriptors) descriptors.push_back(fd.get());
    }
    connection_->send(
        m,
        [reply](const PlistValue& r) {
            if (reply) reply(r);
        },
        [reply](const std::string& error) {
            if (!reply) return;
            PlistValue e = PlistValue::dict();
            e.set("error", error);
            reply(e);
        },
        descriptors);
}

}  // namespace clarimond

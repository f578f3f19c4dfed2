// The one way features reach the privileged helper: picks the helper's label for the build,
// keeps the receivers of replies by module index, sends operations and decodes replies.
// One instance per process. Entry points run on the main queue; replies are decoded on the
// connection's thread and handed to the receivers there.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "helper/DeleteFilesProgressProtocol.h"
#include "helper/HelperProtocol.h"
#include "platform/formats/Plist.h"

namespace clarimond {

class XPCUtil {
  public:
    // Created on first use; serviceName is read then from the bundle's "File Name".
    static XPCUtil& shared();

    // "com." + brand word + ".Clarimond.NewHelperTool"; the brand word follows from the
    // product name ("Clarimond" -> "kestrova", ...; an unknown name gives an empty word).
    static std::string helperLabel(const std::string& serviceName);
    std::string label() const { return helperLabel(serviceName); }

    // The single entry point: registers progress as the receiver for moduleIndex (none
    // removes the earlier one), connects (installing the helper if need be) and sends.
    // attachment: entries and open files that travel with the request (the NTFS copy's).
    void operationWithFolder(const platform::PlistValue::Dict& folders,
                             std::shared_ptr<DeleteFilesProgressProtocol> progress, int64_t type,
                             int64_t moduleIndex,
                             std::shared_ptr<const HelperAttachment> attachment = nullptr);

    // Forwarders to the receiver registered for moduleIndex (a console line when none).
    void processedWithUrl(const std::string& url, int64_t size, int64_t moduleIndex);
    void finishedWithResult(bool result, const platform::PlistValue::Dict& folders,
                            int64_t moduleIndex);
    void installFailWithError(const std::string& error, int64_t moduleIndex);

    // The reply decoder: "result" -> finished, "progress" -> processed, others ignored. A lost
    // request ({"error": text}) reaches installFailWithError for requestModuleIndex.
    void handleReply(const platform::PlistValue& reply, int64_t requestModuleIndex);

    // Asks the helper to end (type 140), only when a reply has arrived in this run and a
    // proxy exists.
    void quitXPC();

    // True until a progress or finished reply has been handled in this process.
    static bool helperIdle();

    // Where console lines go (replies nobody registered for); by default nowhere.
    void setConsole(std::function<void(const std::string&)> console);

    std::shared_ptr<DeleteFilesProgressProtocol> receiver(int64_t moduleIndex) const;
    std::shared_ptr<HelperProtocol> helperTool() const;
    // Forgets the proxy and the receivers, and marks the helper idle (a new session).
    void reset();

    const std::string serviceName;

  private:
    explicit XPCUtil(std::string serviceName) : serviceName(std::move(serviceName)) {}
    void console(const std::string& line);

    mutable std::mutex mutex_;
    std::map<int64_t, std::shared_ptr<DeleteFilesProgressProtocol>> customerProgress_;
    std::shared_ptr<HelperProtocol> helperTool_;
    std::function<void(const std::string&)> console_;
};

}  // namespace clarimond

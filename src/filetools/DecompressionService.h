// RAR archives: extraction (through URKArchive) and creation (through the bundled CreateRAR
// tool), and the Services-menu entry that hands a file to the compression screen.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Error.h"
#include "platform/core/StopToken.h"
#include "platform/formats/rar/URKArchive.h"
#include "platform/run/Run.h"
#include "scan/Service.h"

namespace clarimond {

// Holds no state of its own.
class DecompressionService : public Services {
  public:
    // Whether the extraction step takes the archive: its extension (compared without regard
    // to case) contains "rar" and not "7z".
    static bool isExtractable(const std::string& archivePath);

    // Where an archive is extracted: its folder (or intoFolder when given) + "/" + its name
    // without the extension; when that exists, the first free of "name 0" ... "name 999".
    // nullopt when every one of them exists (kNoFreeDestination): a taken name is never
    // reused, since it may be a link someone planted in a shared folder. Extraction makes the
    // folder itself and fails should the name be taken by then.
    static std::optional<std::string> destinationFor(const std::string& archivePath,
                                                     const std::string& intoFolder = {});
    static constexpr const char* kNoFreeDestination = "no free destination name";

    // Opens the archive, sets the password when not empty, and extracts everything beneath
    // destinationPath, never overwriting. progress gets the fraction done (0 to 1) from the
    // extracting thread. Returns the error, or nothing on success; on failure or stop nothing
    // it wrote remains.
    std::optional<platform::URKError> extract(const std::string& password,
                                              const std::string& archivePath,
                                              const std::string& destinationPath,
                                              const std::function<void(double)>& progress,
                                              const platform::StopToken& stop = {}) const;

    // The same as a run: extraction on a background queue, progress (phase "Decompression
    // Progress", bytes written, the entry at hand, fraction) and the completion on the main
    // queue. The completion's result is the destination; cancel() stops it and removes what
    // it wrote (stopped = true). A wrong password arrives as error.
    struct ExtractResult {
        std::string destination;
        std::optional<platform::URKErrorCode> code;  // set on failure
    };
    static platform::RunHandlePtr startExtract(std::string password, std::string archivePath,
                                               std::string destinationPath,
                                               platform::RunObserver<ExtractResult> observer);

    // The archive created for a source: its folder + "/" + its last component + ".rar".
    static std::string archivePathFor(const std::string& sourcePath);
    // The tool's arguments: "a", "-u", "-ep1", "-m0", "-p" when a password is given (the
    // password itself goes to the tool's standard input), the archive, the sources.
    static std::vector<std::string> createArguments(const std::string& password,
                                                    const std::vector<std::string>& sourcePaths,
                                                    const std::string& archivePath);
    // Runs CreateRAR; true when its output is ASCII and holds "Done\n". error, when given,
    // receives the tool's complaint on failure.
    bool createRAR(const std::string& password, const std::vector<std::string>& sourcePaths,
                   const std::string& archivePath, platform::Error* error = nullptr) const;

    // Creation as a run on a background queue; the completion's result is the archive path,
    // its error the tool's complaint ("" on success).
    static platform::RunHandlePtr startCreateRAR(std::string password,
                                                 std::vector<std::string> sourcePaths,
                                                 std::string archivePath,
                                                 platform::RunObserver<std::string> observer);

    // The CreateRAR tool: CLARIMOND_CREATERAR when set, else the bundle's resource, else
    // beside the running program (or in the build tree next to it). Empty when absent.
    static std::string createRARToolPath();
};

// The Services-menu provider: a file chosen in the file manager is sent to the compression
// screen.
class RARService {
  public:
    // The entry point: the first of the offered file names becomes the item to compress and
    // the compression screen is shown. false with error when no file name was offered.
    bool CreateRAR(const std::vector<std::string>& filenames, platform::Error* error);

    // The front end's way of showing the compression screen.
    static void setShowCompressWindow(std::function<void()> show);
    // The item chosen for compression, held for the process until the screen takes it.
    static void setItemToCompress(const std::string& path);
    static std::optional<std::string> takeItemToCompress();
};

}  // namespace clarimond

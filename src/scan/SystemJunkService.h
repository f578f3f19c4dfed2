// System junk: caches, logs and the language folders of applications.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "scan/ScanRun.h"
#include "scan/Service.h"

namespace clarimond {

class SystemJunkService : public Service {
  public:
    enum class Variant { full, reduced };
    explicit SystemJunkService(Variant variant = Variant::full) : variant_(variant) {}

    void scan(const FeatureInfoPtr& feature, ScanCallbacks callbacks,
              platform::ConcurrentQueue& queue) override;

    // Application names the localisation scan never touches.
    static const std::vector<std::string>& protectedApplications();
    // The language-folder names that may be removed: the candidates that are not kept.
    static std::set<std::string> removableLanguageFolders();
    // The localisation scan of one folder of applications.
    static Folder localizationScan(const FileURL& applications, ScanRun::Collector& collector);

  private:
    Variant variant_;
};

}  // namespace clarimond

// AppStream metadata (an application's "*.metainfo.xml" or older "*.appdata.xml"): only what
// the uninstaller shows, the version of the newest release. The file comes from an installed
// application, so any bytes may arrive: the reader never reads past them and never fails
// louder than "no version".
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace clarimond::platform {

// The version attribute of the first <release> inside <releases> (the format lists the
// newest first), entities decoded, only printable ASCII kept, at most 64 bytes. Comments
// and CDATA sections are passed over. nullopt when there is none.
std::optional<std::string> appStreamReleaseVersion(std::string_view xml);

}  // namespace clarimond::platform

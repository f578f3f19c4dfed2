// Small presentation helpers shared by the pages.
#pragma once

#include <QString>
#include <cstdint>

namespace clarimond::desktop {

// "1.5 MB" style sizes (decimal units, as file managers show them).
QString humanBytes(int64_t bytes);

}  // namespace clarimond::desktop

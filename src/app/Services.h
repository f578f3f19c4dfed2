// Start-up wiring of the engines that live above the scan library: each finder adds its
// scanner to the registry and serves the scanning framework's calls. Call once, before scans.
#pragma once

namespace clarimond::app {

void registerServices();

}  // namespace clarimond::app

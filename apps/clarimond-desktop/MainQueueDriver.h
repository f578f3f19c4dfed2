// Drives the services' main queue from Qt's event loop: the queue's wake hook posts a drain to
// the GUI thread, so nothing polls.
#pragma once

namespace clarimond::desktop {

// Call once, on the GUI thread, after the QApplication exists.
void driveMainQueueFromQt();

}  // namespace clarimond::desktop

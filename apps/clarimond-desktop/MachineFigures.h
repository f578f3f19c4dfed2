// The machine's live figures as a person reads them, for the home page and the status popover.
#pragma once

#include <QString>

namespace clarimond::desktop {

QString diskFiguresText();       // "Free disk space: 120 GB of 500 GB"
QString memoryFiguresText();     // "Memory in use: 6.1 GB of 16 GB"
QString processorFiguresText();  // "Processor in use: 12%"
QString lastCleanText();         // "Last clean: <date>" or "Last clean: never"

}  // namespace clarimond::desktop

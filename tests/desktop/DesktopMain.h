// What the window test programs share from their main (DesktopMain.cpp).
#pragma once

#include "support/FakeMachine.h"

namespace clarimond::test {

// The process's one fake machine: the catalog is loaded once, for the layout in force.
extern FakeMachine* gMachine;

}  // namespace clarimond::test

// The main of the window test programs: offscreen Qt over one fake machine, with the main
// queue driven by Qt's loop and the services registered as the window registers them.
#include "DesktopMain.h"

#include <gtest/gtest.h>

#include <QApplication>

#include "MainQueueDriver.h"
#include "app/Services.h"

namespace clarimond::test {
FakeMachine* gMachine = nullptr;
}

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    clarimond::test::FakeMachine machine;
    clarimond::test::gMachine = &machine;
    QApplication app(argc, argv);
    clarimond::desktop::driveMainQueueFromQt();
    clarimond::app::registerServices();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

/*
 * Starts the speed-test script as a child process and reads its port from the first line it
 * prints. The destructor terminates the process.
 */
#include "support/SpeedServer.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace clarimond::test {

SpeedServer::SpeedServer(int status) {
    process_ = std::make_unique<platform::Process>(
        CLARIMOND_SOURCE_DIR "/tests/network/speedtest_server.py",
        std::vector<std::string>{"--lifetime", "60", "--status", std::to_string(status)});
    // The handler holds its own copies of these shared pointers, so the state stays alive for
    // output that arrives after the constructor returns.
    auto mutex = std::make_shared<std::mutex>();
    auto cv = std::make_shared<std::condition_variable>();
    auto text = std::make_shared<std::string>();
    process_->setOutputHandler([=](const std::string& chunk) {
        std::lock_guard lock(*mutex);
        *text += chunk;
        cv->notify_all();
    });
    if (!process_->launch()) return;
    std::unique_lock lock(*mutex);
    cv->wait_for(lock, std::chrono::seconds(20),
                 [&] { return text->find('\n') != std::string::npos; });
    // The port stays 0 if launch fails or no line arrives within 20 seconds. stoi reads the line's
    // leading number.
    if (text->find('\n') != std::string::npos) port_ = std::stoi(*text);
}

SpeedServer::~SpeedServer() {
    if (process_) process_->terminate();
}

}  // namespace clarimond::test

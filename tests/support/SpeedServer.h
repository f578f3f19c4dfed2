// A loopback speed-test server (tests/network/speedtest_server.py) for one test: listens on
// 127.0.0.1, ends with the test, and by itself after a minute at the latest.
#pragma once

#include <memory>
#include <string>

#include "platform/system/CommandRunner.h"

namespace clarimond::test {

class SpeedServer {
  public:
    // status: what every request is answered with (200 serves the endpoints).
    explicit SpeedServer(int status = 200);
    ~SpeedServer();
    int port() const { return port_; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  private:
    std::unique_ptr<platform::Process> process_;
    int port_ = 0;
};

}  // namespace clarimond::test

// Child processes: a launch path and an argument array, never a shell.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace clarimond::platform {

struct CommandResult {
    bool launched = false;    // false when the program could not be started
    int exitCode = -1;        // exit status, or 128 + signal number
    std::string output;       // standard output, read to the end
    std::string errorOutput;  // standard error
};

struct CommandOptions {
    std::optional<std::string> input;      // written to standard input, then closed
    std::vector<std::string> environment;  // extra NAME=VALUE entries
    std::string workingDirectory;          // empty: inherit
};

// Runs the program to its end and returns what it printed.
CommandResult runCommand(const std::string& launchPath, const std::vector<std::string>& arguments,
                         const CommandOptions& options = {});

// A running child whose output is streamed as it comes.
class Process {
  public:
    using OutputHandler = std::function<void(const std::string& chunk)>;
    using TerminationHandler = std::function<void(int exitCode)>;

    Process(std::string launchPath, std::vector<std::string> arguments);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    void setOutputHandler(OutputHandler h) { onOutput_ = std::move(h); }
    // Called once from the reader thread when the child has exited.
    void setTerminationHandler(TerminationHandler h) { onExit_ = std::move(h); }
    // Starts the child and a thread that reads its output. False when it cannot be started.
    bool launch();
    // Sends SIGINT (then the child is reaped as usual).
    void interrupt();
    void terminate();
    // Waits for the child; returns its exit code.
    int waitUntilExit();
    bool isRunning() const;
    int processIdentifier() const { return pid_; }
    // What the child wrote to its standard error (complete once it has exited).
    std::string errorOutput() const;

  private:
    struct State;
    std::string launchPath_;
    std::vector<std::string> arguments_;
    OutputHandler onOutput_;
    TerminationHandler onExit_;
    int pid_ = -1;
    std::shared_ptr<State> state_;
};

// Finds a program on PATH; empty when absent.
std::string findProgram(const std::string& name);

}  // namespace clarimond::platform

// Runs the built zraudio tool as a child process, the way a user or a script does: with its
// output on pipes or on a pseudo-terminal, in a folder of the test's choice, with variables
// added to or taken from the test's environment.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zrtest {

struct ToolResult {
    int exitCode = -1; // -1: killed by a signal, or never ran
    std::string out;
    std::string err; // empty on a terminal, where both streams share it
};

struct ToolOptions {
    std::string cwd;
    // A value sets the variable, nullopt removes it.
    std::map<std::string, std::optional<std::string>> env;
    bool terminal = false;
    // A program (a full path) and its arguments that run the tool as their last ones, as
    // `unshare ... sh -c ...` does; empty: the tool itself.
    std::vector<std::string> wrapper;
};

class ToolProcess {
public:
    ToolProcess() = default;
    ~ToolProcess();
    ToolProcess(const ToolProcess &) = delete;
    ToolProcess &operator=(const ToolProcess &) = delete;

    // $ZR_BIN_DIR/zraudio; empty when the variable is not set.
    static std::string ToolPath();

    bool Start(const std::vector<std::string> &args, const ToolOptions &options = {});
    // Reads output until `text` has appeared on standard output or the child has exited.
    bool WaitForOutput(const std::string &text);
    // Standard output read so far.
    const std::string &Output() const { return m_result.out; }
    void Signal(int signal);
    // Waits for the end; a child still running after a very generous limit is killed, so a
    // hung tool fails its test instead of the whole run.
    ToolResult Wait();

private:
    void Pump(int timeoutMs);

    pid_t m_pid = -1;
    int m_outFd = -1;
    int m_errFd = -1;
    ToolResult m_result;
};

// Start and Wait in one.
ToolResult RunTool(const std::vector<std::string> &args, const ToolOptions &options = {});

} // namespace zrtest

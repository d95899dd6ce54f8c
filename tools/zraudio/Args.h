// The command line of a subcommand, read with getopt_long as the tools of the field read theirs:
// long options with a value after a space or '=', short options bundled (-qk) or with their value
// attached (-ofile.wav), unique abbreviations of long names, options in any order around the
// positional words, "--" ending the options and "-" as a positional word (standard input or
// output). Anything unknown is a usage error (exit code 2) with a message that says what to do.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

class UsageError {
public:
    explicit UsageError(std::string message) : m_message(std::move(message)) {}
    const std::string &What() const { return m_message; }

private:
    std::string m_message;
};

struct OptionInfo {
    const char *name;     // long name with its dashes: "--codec"
    char shortName;       // 0 for a long option only
    // Null for a flag, else what the help calls its value: "N", "FILE", or the values it takes
    // ("pcma|pcmu|pcm"), which the shell completion offers.
    const char *valueName;
    const char *help;
};

class Args {
public:
    // `argv[0]` is the subcommand's name; the options come after it.
    Args(int argc, char **argv, const std::vector<OptionInfo> &options);

    bool Has(const std::string &option) const { return m_flags.count(option) != 0 || m_values.count(option) != 0; }
    std::string Value(const std::string &option, const std::string &fallback) const;
    // Whole number in [lo, hi]; throws UsageError naming the option otherwise.
    long Number(const std::string &option, long fallback, long lo, long hi) const;
    const std::vector<std::string> &Positional() const { return m_positional; }
    // The one file argument of a command that takes exactly one; throws UsageError(`error`)
    // otherwise.
    const std::string &OnePositional(const std::string &error) const;

private:
    std::map<std::string, std::string> m_values;
    std::set<std::string> m_flags;
    std::vector<std::string> m_positional;
};

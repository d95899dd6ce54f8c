// A small command-line reader: options may come in any order around the positional words;
// anything unknown is a usage error (exit code 2) with a message that says what to do.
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

class Args {
public:
    // `valued`: options that take a value ("--codec"); `flags`: options that do not.
    Args(int argc, char **argv, int first, const std::set<std::string> &valued, const std::set<std::string> &flags);

    bool Has(const std::string &flag) const { return m_flags.count(flag) != 0; }
    std::string Value(const std::string &option, const std::string &fallback) const;
    // Whole number in [lo, hi]; throws UsageError naming the option otherwise.
    long Number(const std::string &option, long fallback, long lo, long hi) const;
    const std::vector<std::string> &Positional() const { return m_positional; }

private:
    std::map<std::string, std::string> m_values;
    std::set<std::string> m_flags;
    std::vector<std::string> m_positional;
};

#include "Args.h"

#include <stdlib.h>

Args::Args(int argc, char **argv, int first, const std::set<std::string> &valued, const std::set<std::string> &flags)
{
    for (int i = first; i < argc; ++i) {
        std::string word = argv[i];
        if (word.size() > 1 && word[0] == '-') {
            std::string name = word, value;
            bool inline_value = false;
            if (size_t eq = word.find('='); eq != std::string::npos && word.rfind("--", 0) == 0) {
                name = word.substr(0, eq);
                value = word.substr(eq + 1);
                inline_value = true;
            }
            if (valued.count(name)) {
                if (!inline_value) {
                    if (i + 1 >= argc)
                        throw UsageError(name + " needs a value");
                    value = argv[++i];
                }
                m_values[name] = value;
            } else if (flags.count(name) && !inline_value) {
                m_flags.insert(name);
            } else {
                throw UsageError("unknown option " + word + " (see --help)");
            }
        } else {
            m_positional.push_back(word);
        }
    }
}

std::string Args::Value(const std::string &option, const std::string &fallback) const
{
    auto it = m_values.find(option);
    return it == m_values.end() ? fallback : it->second;
}

long Args::Number(const std::string &option, long fallback, long lo, long hi) const
{
    auto it = m_values.find(option);
    if (it == m_values.end())
        return fallback;
    char *end = nullptr;
    long value = strtol(it->second.c_str(), &end, 10);
    if (it->second.empty() || *end != 0 || value < lo || value > hi)
        throw UsageError(option + " must be a whole number from " + std::to_string(lo) + " to " + std::to_string(hi) +
                         ", not \"" + it->second + "\"");
    return value;
}

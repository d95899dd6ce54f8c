#include "Args.h"

#include <errno.h>
#include <getopt.h>
#include <stdlib.h>
#include <string.h>

namespace {

// Long-only options get values above any character, so that getopt_long's answer names them.
constexpr int kLongOnlyBase = 256;

// The option as the user wrote it: "-s" from "-qs", "--seconds" from "--sec".
std::string SpelledAs(const OptionSpec &spec, const char *word)
{
    return spec.shortName && strncmp(word, "--", 2) != 0 ? std::string("-") + spec.shortName : spec.name;
}

} // namespace

Args::Args(int argc, char **argv, const std::vector<OptionSpec> &specs)
{
    // Leading ':' makes a missing value answer ':' rather than '?'; the messages are ours.
    std::string shortOptions = ":";
    std::vector<option> longOptions;
    for (size_t i = 0; i < specs.size(); ++i) {
        const OptionSpec &spec = specs[i];
        int answer = spec.shortName ? spec.shortName : kLongOnlyBase + static_cast<int>(i);
        longOptions.push_back({spec.name + 2, spec.valueName ? required_argument : no_argument, nullptr, answer});
        if (spec.shortName)
            shortOptions += std::string(1, spec.shortName) + (spec.valueName ? ":" : "");
    }
    longOptions.push_back({nullptr, 0, nullptr, 0});

    auto specOf = [&](int answer) -> const OptionSpec * {
        for (size_t i = 0; i < specs.size(); ++i) {
            if (answer == (specs[i].shortName ? specs[i].shortName : kLongOnlyBase + static_cast<int>(i)))
                return &specs[i];
        }
        return nullptr;
    };

    opterr = 0;
    optind = 0; // glibc: start over, as for a new argument vector
    int answer;
    while ((answer = getopt_long(argc, argv, shortOptions.c_str(), longOptions.data(), nullptr)) != -1) {
        const char *word = argv[optind - 1];
        if (answer == '?' || answer == ':') {
            const OptionSpec *spec = specOf(optopt);
            if (answer == ':' && spec)
                throw UsageError(SpelledAs(*spec, word) + " needs a value");
            if (spec && strchr(word, '='))
                throw UsageError(std::string(spec->name) + " takes no value");
            if (optopt && optopt < kLongOnlyBase)
                throw UsageError(std::string("unknown option -") + static_cast<char>(optopt) + " (see --help)");
            throw UsageError(std::string("unknown option ") + word + " (see --help)");
        }
        const OptionSpec *spec = specOf(answer);
        if (spec->valueName)
            m_values[spec->name] = optarg;
        else
            m_flags.insert(spec->name);
    }
    for (int i = optind; i < argc; ++i)
        m_positional.emplace_back(argv[i]);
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
    errno = 0;
    long value = strtol(it->second.c_str(), &end, 10);
    if (it->second.empty() || *end != 0 || errno != 0 || value < lo || value > hi)
        throw UsageError(option + " must be a whole number from " + std::to_string(lo) + " to " + std::to_string(hi) +
                         ", not \"" + it->second + "\"");
    return value;
}

std::string OptionHelp(const std::vector<OptionSpec> &specs)
{
    std::string out;
    for (const OptionSpec &spec : specs) {
        std::string left = spec.shortName ? std::string("-") + spec.shortName + ", " : "    ";
        left += spec.name;
        if (spec.valueName)
            left += std::string(" ") + spec.valueName;
        out += "  " + left;
        out += left.size() < 22 ? std::string(22 - left.size(), ' ') : "\n" + std::string(24, ' ');
        out += std::string(spec.help) + "\n";
    }
    return out;
}

#include "Args.h"

#include <errno.h>
#include <getopt.h>
#include <stdlib.h>
#include <string.h>

namespace {

// Long-only options get values above any character, so that getopt_long's answer names them.
constexpr int kLongOnlyBase = 256;

// The option as the user wrote it: "-s" from "-qs", "--seconds" from "--sec".
std::string SpelledAs(const OptionInfo &option, const char *word)
{
    return option.shortName && strncmp(word, "--", 2) != 0 ? std::string("-") + option.shortName : option.name;
}

} // namespace

Args::Args(int argc, char **argv, const std::vector<OptionInfo> &options)
{
    // Leading ':' makes a missing value answer ':' rather than '?'; the messages are ours.
    std::string shortOptions = ":";
    std::vector<option> longOptions;
    for (size_t i = 0; i < options.size(); ++i) {
        const OptionInfo &option = options[i];
        // The number getopt_long hands back for this option: its short letter, or 256 plus its
        // index. A long-only option at index 2 answers 258. optionOf repeats this formula to get
        // back to the option, so the two must change together.
        int answer = option.shortName ? option.shortName : kLongOnlyBase + static_cast<int>(i);
        // getopt_long matches names without their dashes, hence the + 2. The null flag pointer
        // makes it return `answer` instead of storing it.
        longOptions.push_back({option.name + 2, option.valueName ? required_argument : no_argument, nullptr, answer});
        if (option.shortName)
            shortOptions += std::string(1, option.shortName) + (option.valueName ? ":" : "");
    }
    longOptions.push_back({nullptr, 0, nullptr, 0});

    auto optionOf = [&](int answer) -> const OptionInfo * {
        for (size_t i = 0; i < options.size(); ++i) {
            if (answer == (options[i].shortName ? options[i].shortName : kLongOnlyBase + static_cast<int>(i)))
                return &options[i];
        }
        // Reached for a character that no option uses, and for the 0 that an unknown long name
        // leaves in optopt.
        return nullptr;
    };

    opterr = 0;
    optind = 0; // glibc: start over, as for a new argument vector
    int answer;
    while ((answer = getopt_long(argc, argv, shortOptions.c_str(), longOptions.data(), nullptr)) != -1) {
        // optind already points past the word just read, so the word is one before it.
        const char *word = argv[optind - 1];
        if (answer == '?' || answer == ':') {
            const OptionInfo *option = optionOf(optopt);
            if (answer == ':' && option)
                throw UsageError(SpelledAs(*option, word) + " needs a value");
            // A known option under '?' is a flag that was given a value, as in "--json=1".
            if (option && strchr(word, '='))
                throw UsageError(std::string(option->name) + " takes no value");
            // A bad short option leaves its letter in optopt. An unknown or ambiguous long name
            // leaves 0, so the whole word is quoted instead.
            if (optopt && optopt < kLongOnlyBase)
                throw UsageError(std::string("unknown option -") + static_cast<char>(optopt) + " (see --help)");
            throw UsageError(std::string("unknown option ") + word + " (see --help)");
        }
        const OptionInfo *option = optionOf(answer);
        // A repeated option keeps its last value; a repeated flag changes nothing.
        if (option->valueName)
            m_values[option->name] = optarg;
        else
            m_flags.insert(option->name);
    }
    // getopt_long has moved the positional words behind the options by now, so they run from
    // optind to the end in their original order.
    for (int i = optind; i < argc; ++i)
        m_positional.emplace_back(argv[i]);
}

std::string Args::Value(const std::string &option, const std::string &fallback) const
{
    auto it = m_values.find(option);
    return it == m_values.end() ? fallback : it->second;
}

// The reference points into this object and lives no longer than it.
const std::string &Args::OnePositional(const std::string &error) const
{
    if (m_positional.size() != 1)
        throw UsageError(error);
    return m_positional[0];
}

long Args::Number(const std::string &option, long fallback, long lo, long hi) const
{
    auto it = m_values.find(option);
    if (it == m_values.end())
        return fallback;
    char *end = nullptr;
    errno = 0;
    long value = strtol(it->second.c_str(), &end, 10);
    // The empty test is needed because strtol reads "" as 0 and stops at the terminator, as it
    // does after a good number. "5s" stops at the 's', and a number too big for long sets errno.
    // The fallback skips these checks.
    if (it->second.empty() || *end != 0 || errno != 0 || value < lo || value > hi)
        throw UsageError(option + " must be a whole number from " + std::to_string(lo) + " to " + std::to_string(hi) +
                         ", not \"" + it->second + "\"");
    return value;
}

// What the tool shows: on a terminal a progress bar for timed work and a live level meter;
// plain lines when the output is not a terminal; nothing but errors with --quiet; one JSON
// object at the end with --json.
#pragma once

#include <stdint.h>

#include <limits>
#include <string>
#include <utility>
#include <vector>

enum class OutputMode { Normal, Quiet, Json };

// Level to pass to Console::Progress when the work has no sound to meter (file streaming).
constexpr double kNoLevel = std::numeric_limits<double>::quiet_NaN();

class Console {
public:
    explicit Console(OutputMode mode);

    // Timed work: `done` of `total` seconds; `levelDb` is the latest signal level in dBFS
    // (-99 for silence), or kNoLevel for no meter. Redrawn in place on a terminal, a line a
    // second otherwise.
    void Progress(const char *label, double done, double total, double levelDb);
    // Ends a progress display.
    void EndProgress();

    // A result: `key` names the JSON field (snake_case); the text line shows it with spaces.
    // A NaN number is unknown: null in JSON.
    void Result(const std::string &key, const std::string &value);
    void Result(const std::string &key, double value, const char *unit = "");
    void Result(const std::string &key, int64_t value);
    void Result(const std::string &key, bool value);
    // Prints the JSON object (in JSON mode).
    void Finish(bool ok);

    // Errors always go to standard error; on a terminal they start on a line of their own.
    void Fail(const std::string &message);
    static void Error(const std::string &message);

private:
    void Record(const std::string &key, const std::string &jsonValue, const std::string &text);

    OutputMode m_mode;
    bool m_terminal;
    bool m_progressShown = false;
    double m_lastPlainSecond = -1;
    std::vector<std::pair<std::string, std::string>> m_fields;
};

// Level of 16-bit samples in dBFS (RMS against full scale); -99 for silence.
double LevelDb(const int16_t *samples, size_t count);

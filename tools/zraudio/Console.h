// What the tool shows. Standard output carries only data (a recording written to "-") and the
// JSON object of --json; everything for people goes to standard error: on a terminal one
// progress line redrawn in place, fitted to the terminal's width, with a level meter; the
// results as "name: value" lines; errors. Nothing but errors with --quiet.
#pragma once

#include <stdint.h>

#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

enum class OutputMode { Normal, Quiet, Json };

// Level to pass to Console::Progress when the work has no sound to meter (file streaming).
constexpr double kNoLevel = std::numeric_limits<double>::quiet_NaN();

class Console {
public:
    explicit Console(OutputMode mode);

    // Timed work: `done` of `total` seconds; `levelDb` is the latest signal level in dBFS
    // (-99 for silence), or kNoLevel for no meter. Drawn only when standard error is a
    // terminal, never longer than its width at the moment of drawing.
    void Progress(const char *label, double done, double total, double levelDb);
    // Ends a progress display.
    void EndProgress();

    // A result. `key` is the JSON field: snake_case, its unit as the last word where it has
    // one (duration_s, latency_ms, level_dbfs, bitrate_kbps, volume_percent); the text line
    // shows the unit after the value. A NaN number is unknown: null in JSON.
    void Result(const std::string &key, const std::string &value);
    void Result(const std::string &key, double value);
    void Result(const std::string &key, int64_t value);
    void Result(const std::string &key, bool value);
    // A result that is a list or an object, for the JSON object alone: the command writes its
    // text form as data (Data).
    void JsonResult(const std::string &key, nlohmann::ordered_json value);
    // A line of the command's data on standard output, unless the JSON object carries it.
    void Data(const std::string &line);
    // Prints the JSON object (in JSON mode): "ok", then "error" when it failed, then the
    // results in the order they came.
    void Finish(bool ok);

    // Errors go to standard error, on a line of their own; the first one is the JSON "error".
    void Fail(const std::string &message);
    // For a note that is no failure (e.g. how a file will be paced): shown unless quiet or JSON.
    void Note(const std::string &message);
    static void Error(const std::string &message);
    // A usage error: with --json among the words, also the JSON object that says so.
    static void UsageFailure(const std::string &message, bool json);

private:
    void Show(const std::string &key, const std::string &text);

    OutputMode m_mode;
    bool m_terminal;
    bool m_progressShown = false;
    nlohmann::ordered_json m_fields = nlohmann::ordered_json::object();
    std::vector<std::string> m_errors;
};

// Level of 16-bit samples in dBFS (RMS against full scale); -99 for silence.
double LevelDb(const int16_t *samples, size_t count);
// The terminal's width in columns for standard error, or 0 when it is no terminal.
int TerminalColumns();

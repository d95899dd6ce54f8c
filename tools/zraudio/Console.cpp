#include "Console.h"

#include <math.h>
#include <string.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>

namespace {

using Json = nlohmann::ordered_json;

struct Unit {
    const char *suffix; // of the key
    const char *text;   // after the value on the text line
};
constexpr Unit kUnits[] = {{"_s", "s"}, {"_ms", "ms"}, {"_dbfs", "dBFS"}, {"_kbps", "kbit/s"}, {"_percent", "%"}};

// The key's name for people, and its unit: "level_dbfs" is "level" in dBFS.
std::pair<std::string, std::string> Label(const std::string &key)
{
    std::string label = key, unit;
    for (const Unit &u : kUnits) {
        std::string suffix = u.suffix;
        if (label.size() > suffix.size() && label.compare(label.size() - suffix.size(), suffix.size(), suffix) == 0) {
            label.erase(label.size() - suffix.size());
            unit = u.text;
            break;
        }
    }
    for (char &c : label)
        c = c == '_' ? ' ' : c;
    return {label, unit};
}

// Invalid UTF-8 (a file name in Latin-1) becomes U+FFFD: the output is always valid JSON.
std::string Dump(const Json &object) { return object.dump(-1, ' ', false, Json::error_handler_t::replace); }

// The progress line for `columns` columns; never longer than columns - 1, so that the cursor
// never reaches the last column, where terminals wrap.
std::string ProgressLine(const char *label, double done, double total, double levelDb, int columns)
{
    const bool metered = !isnan(levelDb);
    char time[48], level[32] = "";
    snprintf(time, sizeof time, " %5.1f/%.1f s", done, total);
    if (metered)
        snprintf(level, sizeof level, " %5.1f dBFS", levelDb);
    const std::string name = std::string(label) + " ";
    const int width = columns - 1;
    // The bar's brackets and, when metered, the meter's with the two spaces before it.
    const int fixed = static_cast<int>(name.size() + strlen(time) + strlen(level)) + 2 + (metered ? 4 : 0);
    int room = width - fixed;
    std::string line = name;
    constexpr int kMinBars = 10; // below this the bars tell nothing: figures only
    if (room >= kMinBars) {
        int barWidth = metered ? std::min(30, room * 3 / 5) : std::min(40, room);
        int meterWidth = metered ? std::min(20, room - barWidth) : 0;
        double fraction = total > 0 ? std::clamp(done / total, 0.0, 1.0) : 0;
        int filled = static_cast<int>(fraction * barWidth + 0.5);
        line += "[" + std::string(static_cast<size_t>(filled), '#') + std::string(static_cast<size_t>(barWidth - filled), ' ') + "]";
        line += time;
        if (metered) {
            // The meter spans -60..0 dBFS: quieter than -60 is silence for a listener.
            constexpr double kMeterFloorDb = -60;
            int bars = std::clamp(static_cast<int>((levelDb - kMeterFloorDb) / -kMeterFloorDb * meterWidth + 0.5), 0, meterWidth);
            line += std::string("  [") + std::string(static_cast<size_t>(bars), '|') +
                    std::string(static_cast<size_t>(meterWidth - bars), ' ') + "]" + level;
        }
    } else {
        line += time + 1;
        line += level;
    }
    if (static_cast<int>(line.size()) > width)
        line.resize(static_cast<size_t>(std::max(width, 0)));
    return line;
}

} // namespace

int TerminalColumns()
{
    if (!isatty(STDERR_FILENO))
        return 0;
    winsize size = {};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80; // a terminal that does not say
}

Console::Console(OutputMode mode) : m_mode(mode), m_terminal(isatty(STDERR_FILENO) != 0) {}

void Console::Progress(const char *label, double done, double total, double levelDb)
{
    if (m_mode != OutputMode::Normal || !m_terminal)
        return;
    // The width is asked each time: the user may resize the window meanwhile.
    std::string line = ProgressLine(label, done, total, levelDb, TerminalColumns());
    // Carriage return, the line, and clear what a longer earlier line left.
    fprintf(stderr, "\r%s\033[K", line.c_str());
    fflush(stderr);
    m_progressShown = true;
}

void Console::EndProgress()
{
    if (m_progressShown) {
        fputc('\n', stderr);
        fflush(stderr);
    }
    m_progressShown = false;
}

void Console::Show(const std::string &key, const std::string &text)
{
    if (m_mode != OutputMode::Normal)
        return;
    auto [label, unit] = Label(key);
    fprintf(stderr, "%-17s %s%s%s\n", (label + ":").c_str(), text.c_str(), unit.empty() ? "" : " ", unit.c_str());
}

void Console::Result(const std::string &key, const std::string &value)
{
    m_fields[key] = value;
    Show(key, value);
}

void Console::Result(const std::string &key, double value)
{
    if (isnan(value)) {
        m_fields[key] = nullptr;
        if (m_mode == OutputMode::Normal)
            fprintf(stderr, "%-17s unknown\n", (Label(key).first + ":").c_str());
        return;
    }
    m_fields[key] = value;
    char text[64];
    snprintf(text, sizeof text, "%.1f", value); // scripts get the figure whole, people one decimal
    Show(key, text);
}

void Console::Result(const std::string &key, int64_t value)
{
    m_fields[key] = value;
    Show(key, std::to_string(value));
}

void Console::Result(const std::string &key, bool value)
{
    m_fields[key] = value;
    Show(key, value ? "yes" : "no");
}

void Console::JsonResult(const std::string &key, nlohmann::ordered_json value) { m_fields[key] = std::move(value); }

void Console::Data(const std::string &line)
{
    if (m_mode != OutputMode::Json)
        printf("%s\n", line.c_str());
}

void Console::Finish(bool ok)
{
    if (m_mode != OutputMode::Json)
        return;
    Json out = Json::object();
    out["ok"] = ok;
    if (!ok) {
        std::string error;
        for (const std::string &e : m_errors)
            error += (error.empty() ? "" : "; ") + e;
        out["error"] = error.empty() ? "failed" : error;
    }
    for (const auto &[key, value] : m_fields.items())
        out[key] = value;
    printf("%s\n", Dump(out).c_str());
    fflush(stdout);
}

void Console::Fail(const std::string &message)
{
    EndProgress();
    m_errors.push_back(message);
    Error(message);
}

void Console::Note(const std::string &message)
{
    if (m_mode != OutputMode::Normal)
        return;
    EndProgress();
    fprintf(stderr, "zraudio: note: %s\n", message.c_str());
}

void Console::Error(const std::string &message) { fprintf(stderr, "zraudio: %s\n", message.c_str()); }

void Console::UsageFailure(const std::string &message, bool json)
{
    Error(message);
    if (json) {
        Json out = Json::object();
        out["ok"] = false;
        out["error"] = message;
        printf("%s\n", Dump(out).c_str());
        fflush(stdout);
    }
}

double LevelDb(const int16_t *samples, size_t count)
{
    constexpr double kSilenceDb = -99;
    if (count == 0)
        return kSilenceDb;
    double sum = 0;
    for (size_t i = 0; i < count; ++i)
        sum += static_cast<double>(samples[i]) * samples[i];
    double rms = sqrt(sum / static_cast<double>(count)) / 32768.0;
    if (rms <= 0)
        return kSilenceDb;
    double db = 20 * log10(rms);
    return db < kSilenceDb ? kSilenceDb : db;
}

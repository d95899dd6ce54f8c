#include "Console.h"

#include <math.h>
#include <stdio.h>
#include <unistd.h>

namespace {

std::string JsonString(const std::string &text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string Label(const std::string &key)
{
    std::string label = key;
    for (char &c : label)
        c = c == '_' ? ' ' : c;
    return label + ":";
}

} // namespace

Console::Console(OutputMode mode) : m_mode(mode), m_terminal(isatty(STDOUT_FILENO) != 0) {}

void Console::Progress(const char *label, double done, double total, double levelDb)
{
    if (m_mode != OutputMode::Normal)
        return;
    bool metered = !isnan(levelDb);
    if (!m_terminal) {
        // One plain line per whole second keeps logs readable.
        double second = floor(done);
        if (second == m_lastPlainSecond)
            return;
        m_lastPlainSecond = second;
        if (metered)
            printf("%s: %.0f of %.1f s, level %.1f dBFS\n", label, second, total, levelDb);
        else
            printf("%s: %.0f of %.1f s\n", label, second, total);
        fflush(stdout);
        return;
    }
    constexpr int kBarWidth = 30;
    constexpr int kMeterWidth = 20;
    // The meter spans -60..0 dBFS: quieter than -60 is silence for a listener.
    constexpr double kMeterFloorDb = -60;
    double fraction = total > 0 ? done / total : 0;
    int filled = static_cast<int>(fraction * kBarWidth + 0.5);
    filled = filled < 0 ? 0 : (filled > kBarWidth ? kBarWidth : filled);
    std::string line = std::string("\r") + label;
    line.resize(11, ' ');
    char text[160];
    snprintf(text, sizeof text, "[%-*s] %5.1f/%.1f s", kBarWidth, std::string(static_cast<size_t>(filled), '#').c_str(),
             done, total);
    line += text;
    if (metered) {
        int meter = static_cast<int>((levelDb - kMeterFloorDb) / -kMeterFloorDb * kMeterWidth + 0.5);
        meter = meter < 0 ? 0 : (meter > kMeterWidth ? kMeterWidth : meter);
        snprintf(text, sizeof text, "  level [%-*s] %6.1f dBFS", kMeterWidth,
                 std::string(static_cast<size_t>(meter), '|').c_str(), levelDb);
        line += text;
    }
    // Clears what a longer earlier line left at the end.
    fputs((line + "\033[K").c_str(), stdout);
    fflush(stdout);
    m_progressShown = true;
}

void Console::EndProgress()
{
    if (m_progressShown)
        printf("\n");
    m_progressShown = false;
    m_lastPlainSecond = -1;
}

void Console::Record(const std::string &key, const std::string &jsonValue, const std::string &text)
{
    m_fields.emplace_back(key, jsonValue);
    if (m_mode == OutputMode::Normal)
        printf("%-18s %s\n", Label(key).c_str(), text.c_str());
}

void Console::Result(const std::string &key, const std::string &value) { Record(key, JsonString(value), value); }

void Console::Result(const std::string &key, double value, const char *unit)
{
    if (isnan(value)) {
        Record(key, "null", "unknown");
        return;
    }
    // Scripts get the figure whole; people one decimal.
    char json[64], text[64];
    snprintf(json, sizeof json, "%.10g", value);
    snprintf(text, sizeof text, "%.1f", value);
    Record(key, json, std::string(text) + (*unit ? " " : "") + unit);
}

void Console::Result(const std::string &key, int64_t value)
{
    std::string text = std::to_string(value);
    Record(key, text, text);
}

void Console::Result(const std::string &key, bool value) { Record(key, value ? "true" : "false", value ? "yes" : "no"); }

void Console::Finish(bool ok)
{
    if (m_mode != OutputMode::Json)
        return;
    std::string out = "{\"ok\":" + std::string(ok ? "true" : "false");
    for (const auto &[key, value] : m_fields)
        out += "," + JsonString(key) + ":" + value;
    printf("%s}\n", out.c_str());
    fflush(stdout);
}

void Console::Fail(const std::string &message)
{
    EndProgress();
    Error(message);
}

void Console::Error(const std::string &message) { fprintf(stderr, "zraudio: %s\n", message.c_str()); }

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

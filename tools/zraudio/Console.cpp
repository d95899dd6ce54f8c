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

} // namespace

Console::Console(OutputMode mode) : m_mode(mode), m_terminal(isatty(STDOUT_FILENO) != 0) {}

void Console::Progress(const char *label, double done, double total, double levelDb)
{
    if (m_mode != OutputMode::Normal)
        return;
    if (!m_terminal) {
        // One plain line per whole second keeps logs readable.
        double second = floor(done);
        if (second == m_lastPlainSecond)
            return;
        m_lastPlainSecond = second;
        printf("%s: %.0f/%.0f s, level %.1f dBFS\n", label, done, total, levelDb);
        fflush(stdout);
        return;
    }
    constexpr int kBarWidth = 30;
    constexpr int kMeterWidth = 20;
    double fraction = total > 0 ? done / total : 0;
    int filled = static_cast<int>(fraction * kBarWidth + 0.5);
    // The meter spans -60..0 dBFS.
    int meter = static_cast<int>((levelDb + 60) / 60 * kMeterWidth + 0.5);
    meter = meter < 0 ? 0 : (meter > kMeterWidth ? kMeterWidth : meter);
    printf("\r%-9s [%-*s] %5.1f/%.0f s  level [%-*s] %6.1f dBFS", label, kBarWidth,
           std::string(static_cast<size_t>(filled < 0 ? 0 : (filled > kBarWidth ? kBarWidth : filled)), '#').c_str(),
           done, total, kMeterWidth, std::string(static_cast<size_t>(meter), '|').c_str(), levelDb);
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
        printf("%-18s %s\n", (key + ":").c_str(), text.c_str());
}

void Console::Result(const std::string &key, const std::string &value) { Record(key, JsonString(value), value); }

void Console::Result(const std::string &key, double value, const char *unit)
{
    char text[64];
    snprintf(text, sizeof text, "%.1f", value);
    Record(key, text, std::string(text) + (*unit ? " " : "") + unit);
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
}

void Console::Error(const std::string &message) { fprintf(stderr, "zraudio: %s\n", message.c_str()); }

double LevelDb(const int16_t *samples, size_t count)
{
    if (count == 0)
        return -99;
    double sum = 0;
    for (size_t i = 0; i < count; ++i)
        sum += static_cast<double>(samples[i]) * samples[i];
    double rms = sqrt(sum / static_cast<double>(count)) / 32768.0;
    return rms > 0 ? (20 * log10(rms) < -99 ? -99 : 20 * log10(rms)) : -99;
}

// Deterministic test signals for the codec tests and benchmarks: speech-like audio at 8 kHz
// (voiced syllables with a gliding pitch and formant-shaped harmonics, unvoiced bursts,
// pauses), the same driven into clipping, and random code bytes. One generator of our own,
// so that every platform and standard library produces the same samples.
#pragma once

#include <math.h>
#include <stddef.h>
#include <stdint.h>

#include <algorithm>
#include <vector>

namespace codectest {

class Random {
public:
    explicit Random(uint64_t seed) : m_nState(seed * 0x9E3779B97F4A7C15ull + 1) {}
    uint32_t Next()
    {
        // xorshift64*: fast, and good enough for test signals.
        m_nState ^= m_nState >> 12;
        m_nState ^= m_nState << 25;
        m_nState ^= m_nState >> 27;
        return static_cast<uint32_t>((m_nState * 0x2545F4914F6CDD1Dull) >> 32);
    }
    double Uniform() { return Next() / 4294967296.0; } // [0, 1)
    double Between(double low, double high) { return low + (high - low) * Uniform(); }

private:
    uint64_t m_nState;
};

constexpr int kSampleRate = 8000;

// `gain` scales a signal that peaks near -6 dBFS; above 2 it clips at full scale, as an
// overdriven input does.
inline std::vector<int16_t> SpeechLike(size_t samples, uint64_t seed, double gain = 1.0)
{
    Random rng(seed);
    std::vector<int16_t> out;
    out.reserve(samples);
    const double twoPi = 6.283185307179586;
    double phase = 0.0;
    while (out.size() < samples) {
        const int kind = static_cast<int>(rng.Next() % 8); // 0: pause, 1: unvoiced, else voiced
        const size_t length = static_cast<size_t>(rng.Between(0.06, 0.3) * kSampleRate);
        const double level = rng.Between(0.1, 1.0) * 16000.0 * gain;
        const double f0Start = rng.Between(80.0, 260.0);
        const double f0End = f0Start * rng.Between(0.7, 1.4);
        const double formant1 = rng.Between(300.0, 900.0);
        const double formant2 = rng.Between(900.0, 2500.0);
        double noiseState = 0.0;
        for (size_t n = 0; n < length && out.size() < samples; ++n) {
            const double t = static_cast<double>(n) / static_cast<double>(length);
            const double envelope = sin(t * 3.141592653589793); // rises and falls
            double value = 0.0;
            if (kind == 1) {
                // High-passed noise, as fricatives sound.
                const double white = rng.Between(-1.0, 1.0);
                value = 0.6 * (white - noiseState);
                noiseState = white;
            } else if (kind > 1) {
                const double f0 = f0Start + (f0End - f0Start) * t;
                phase += twoPi * f0 / kSampleRate;
                for (int h = 1; h * f0 < 3800.0; ++h) {
                    const double f = h * f0;
                    const double shape = 1.0 / (1.0 + pow((f - formant1) / 150.0, 2)) +
                                         0.5 / (1.0 + pow((f - formant2) / 250.0, 2));
                    value += shape * sin(h * phase) / h;
                }
                value *= 0.5;
            }
            const double sample = value * envelope * level + rng.Between(-30.0, 30.0);
            out.push_back(static_cast<int16_t>(std::clamp(sample, -32768.0, 32767.0)));
        }
    }
    return out;
}

inline std::vector<uint8_t> RandomBytes(size_t bytes, uint64_t seed)
{
    Random rng(seed);
    std::vector<uint8_t> out(bytes);
    for (uint8_t &b : out)
        b = static_cast<uint8_t>(rng.Next() >> 24);
    return out;
}

} // namespace codectest

// Records a sound server's sink monitor with parec, the server's own client, into a file: an
// oracle independent of the module's wave input. The server's environment is this process's
// (PulseServer sets it), so the child reaches the private server.
#pragma once

#include <stdint.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace zrtest {

class MonitorRecorder {
public:
    MonitorRecorder(std::string device, std::string path);
    ~MonitorRecorder();
    MonitorRecorder(const MonitorRecorder &) = delete;
    MonitorRecorder &operator=(const MonitorRecorder &) = delete;

    // Starts parec and returns once it records (its file grows), false if it does not within
    // the wait limit.
    bool Start();
    // Ends parec; what it recorded stays readable.
    void Stop();
    // Everything recorded so far: 8000 Hz mono 16-bit samples.
    std::vector<int16_t> Samples() const;

private:
    std::string m_device;
    std::string m_path;
    pid_t m_pid = -1;
};

// The samples of a raw file of 16-bit little-endian samples, as parec writes them.
std::vector<int16_t> ReadRawSamples(const std::string &path);

// The offset in `recorded` from which `expected` follows sample for sample, or -1.
long FindRun(const std::vector<int16_t> &recorded, const std::vector<int16_t> &expected);

// Energy of `samples` at `hz` (Goertzel), per sample.
double ToneEnergy(const int16_t *samples, size_t count, double hz);

} // namespace zrtest

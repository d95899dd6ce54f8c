/*
 * Records a sound device by running parec as a child process that writes raw 16-bit mono samples
 * at 8000 Hz to a file, then reads and examines such samples. Start returns true only once bytes
 * have arrived, so sound played after it falls within the recording. Stop ends the child and waits
 * for it, after which the file no longer grows. The free functions work on samples alone and need
 * no recorder.
 */
#include "testkit/MonitorRecorder.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>
#include <thread>

extern char **environ;

namespace zrtest {

MonitorRecorder::MonitorRecorder(std::string device, std::string path)
    : m_device(std::move(device)), m_path(std::move(path))
{
}

MonitorRecorder::~MonitorRecorder() { Stop(); }

namespace {

off_t FileSize(const std::string &path)
{
    struct stat st{};
    // A file that cannot be examined counts as empty, so Start keeps polling.
    return stat(path.c_str(), &st) == 0 ? st.st_size : 0;
}

// Long enough for a loaded two-core machine under TSan; parec records within a second or so.
constexpr std::chrono::seconds kStartLimit{20};

} // namespace

bool MonitorRecorder::Start()
{
    // Ends an earlier recording first, so two children never write to the same path.
    Stop();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // Short fragments, so that what plays reaches the file soon.
    std::vector<std::string> args = {"parec",          "--raw",           "--format=s16le",
                                     "--rate=8000",    "--channels=1",    "--latency-msec=20",
                                     "--device=" + m_device};
    std::vector<char *> argv;
    // argv points into the strings of args, which must stay unchanged until the spawn returns.
    for (std::string &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    int nResult = posix_spawnp(&m_pid, "parec", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (nResult != 0) {
        m_pid = -1;
        return false;
    }
    // The monitor of a running sink delivers silence at its rate: bytes show it records.
    const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    while (FileSize(m_path) == 0) {
        // On a timeout the child keeps running and m_pid keeps its id, so Stop or the next Start
        // still ends it.
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void MonitorRecorder::Stop()
{
    if (m_pid <= 0)
        return;
    kill(m_pid, SIGTERM);
    int nStatus = 0;
    waitpid(m_pid, &nStatus, 0);
    // Makes a second Stop do nothing, rather than signal an id the system may have reused.
    m_pid = -1;
}

std::vector<int16_t> MonitorRecorder::Samples() const
{
    return ReadRawSamples(m_path);
}

std::vector<int16_t> ReadRawSamples(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // An odd last byte, as from a sample half written, is dropped: 5 bytes give 2 samples.
    std::vector<int16_t> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) | static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
    return samples;
}

long FindRun(const std::vector<int16_t> &recorded, const std::vector<int16_t> &expected)
{
    // An empty run is reported as not found, rather than as a match at 0.
    if (expected.empty() || recorded.size() < expected.size())
        return -1;
    for (size_t offset = 0; offset + expected.size() <= recorded.size(); ++offset) {
        size_t k = 0;
        while (k < expected.size() && recorded[offset + k] == expected[k])
            ++k;
        if (k == expected.size())
            return static_cast<long>(offset);
    }
    return -1;
}

// Goertzel's algorithm: a two-term recurrence gives the squared magnitude at one frequency, here
// divided by count. A steady sine of amplitude A at hz gives about A * A * count / 4, so compare
// only stretches of equal length. The samples must be at 8000 Hz and count above 0.
double ToneEnergy(const int16_t *samples, size_t count, double hz)
{
    const double coeff = 2.0 * std::cos(2.0 * M_PI * hz / 8000.0);
    double s1 = 0, s2 = 0;
    for (size_t i = 0; i < count; ++i) {
        double s0 = samples[i] + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return (s1 * s1 + s2 * s2 - coeff * s1 * s2) / static_cast<double>(count);
}

} // namespace zrtest

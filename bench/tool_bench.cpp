// zraudio beside pacat and parec, the sound server's own clients, as a user runs them: the
// peak memory and the time to the first sound of playing a long WAV file, and the memory of a
// long capture over time. Every program is a fresh process given the same file and server;
// the first sound is the first loud sample at the null sink's monitor, recorded by parec for
// both players alike.
//
//   tool_bench [--minutes M] [--play-seconds P] [--capture-seconds C] [--tool PATH]
//
// M (default 20) is the length of the WAV file; each player plays its first P seconds
// (default 5) and is then stopped with SIGINT. The capture runs C seconds (default 1200, the
// 20 minutes of the goal, in real time), its memory sampled each second; both recorders run at
// once. --tool measures another build of zraudio (an older one, say) instead of this one.
#include <fcntl.h>
#include <math.h>
#include <signal.h>
#include <sndfile.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "testkit/PulseServer.h"

namespace {

using Clock = std::chrono::steady_clock;

// Loud: about -20 dBFS; the tone is at -6 dBFS from its first sample.
constexpr int kLoudSample = 3000;

pid_t Spawn(const std::vector<std::string> &args, int outFd = -1)
{
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        int nullFd = open("/dev/null", O_RDWR);
        dup2(nullFd, STDIN_FILENO);
        dup2(outFd >= 0 ? outFd : nullFd, STDOUT_FILENO);
        dup2(nullFd, STDERR_FILENO);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

long RssKb(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return atol(line.c_str() + 6);
    }
    return 0;
}

// Ends `pid` with `signal` and gives its peak resident memory in kB.
long StopAndPeakKb(pid_t pid, int signal)
{
    kill(pid, signal);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    return usage.ru_maxrss;
}

// Records the monitor through a pipe and notes when the first loud sample arrives.
class FirstSound {
public:
    explicit FirstSound(const std::string &monitor)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        m_pid = Spawn({"parec", "-d", monitor, "--raw", "--format=s16le", "--rate=8000", "--channels=1",
                       "--latency-msec=5"},
                      fds[1]);
        close(fds[1]);
        m_fd = fds[0];
        m_reader = std::thread([this] {
            int16_t block[64];
            ssize_t n;
            while ((n = read(m_fd, block, sizeof block)) > 0) {
                m_bytes += n;
                for (ssize_t i = 0; i < n / 2 && !m_heard; ++i) {
                    if (abs(block[i]) >= kLoudSample) {
                        m_when = Clock::now();
                        m_heard = true;
                    }
                }
            }
        });
        // Recording before anything plays.
        auto deadline = Clock::now() + std::chrono::seconds(10);
        while (m_bytes < 1600 && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~FirstSound()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_reader.joinable())
            m_reader.join();
        if (m_fd >= 0)
            close(m_fd);
    }
    // Milliseconds from `start` to the first loud sample, waiting for it up to `limit`; NaN
    // when none came.
    double MsAfter(Clock::time_point start, std::chrono::seconds limit)
    {
        auto deadline = Clock::now() + limit;
        while (!m_heard && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return m_heard ? std::chrono::duration<double, std::milli>(m_when - start).count() : NAN;
    }

private:
    pid_t m_pid = -1;
    int m_fd = -1;
    std::thread m_reader;
    std::atomic<long> m_bytes{0};
    std::atomic<bool> m_heard{false};
    Clock::time_point m_when{};
};

bool WriteLongWav(const std::string &path, double minutes)
{
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE *file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file)
        return false;
    const sf_count_t frames = static_cast<sf_count_t>(minutes * 60 * info.samplerate);
    std::vector<short> block(44100 * 2);
    for (sf_count_t done = 0; done < frames;) {
        sf_count_t n = std::min<sf_count_t>(44100, frames - done);
        for (sf_count_t f = 0; f < n; ++f) {
            short v = static_cast<short>(16000 * sin(2 * M_PI * 440 * static_cast<double>(done + f) / 44100));
            block[static_cast<size_t>(2 * f)] = block[static_cast<size_t>(2 * f + 1)] = v;
        }
        sf_writef_short(file, block.data(), n);
        done += n;
    }
    sf_close(file);
    return true;
}

struct PlayFigures {
    double firstSoundMs = NAN;
    long peakKb = 0;
};

PlayFigures Play(const zrtest::PulseServer &server, const std::vector<std::string> &args, int seconds)
{
    PlayFigures figures;
    FirstSound monitor(server.MonitorName());
    auto start = Clock::now();
    pid_t pid = Spawn(args);
    figures.firstSoundMs = monitor.MsAfter(start, std::chrono::seconds(20));
    std::this_thread::sleep_until(start + std::chrono::seconds(seconds));
    figures.peakKb = StopAndPeakKb(pid, SIGINT);
    // The sink falls silent before the next player starts.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    return figures;
}

struct CaptureFigures {
    pid_t pid = -1;
    std::vector<long> rssKb; // each second
    long peakKb = 0;
};

// Runs the recorders side by side for `seconds`, sampling their memory each second.
void Capture(const std::vector<std::vector<std::string>> &recorders, int seconds, std::vector<CaptureFigures> &figures)
{
    figures.resize(recorders.size());
    auto start = Clock::now();
    for (size_t i = 0; i < recorders.size(); ++i)
        figures[i].pid = Spawn(recorders[i]);
    for (int s = 1; s <= seconds; ++s) {
        std::this_thread::sleep_until(start + std::chrono::seconds(s));
        for (CaptureFigures &f : figures)
            f.rssKb.push_back(RssKb(f.pid));
    }
    for (CaptureFigures &f : figures)
        f.peakKb = StopAndPeakKb(f.pid, SIGINT);
}

std::string Mb(long kb)
{
    char text[32];
    snprintf(text, sizeof text, "%.1f MB", static_cast<double>(kb) / 1024);
    return text;
}

} // namespace

int main(int argc, char **argv)
{
    double minutes = 20;
    int playSeconds = 5, captureSeconds = 1200;
    std::string tool = ZR_TOOL_PATH;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!strcmp(argv[i], "--minutes"))
            minutes = atof(argv[i + 1]);
        else if (!strcmp(argv[i], "--play-seconds"))
            playSeconds = atoi(argv[i + 1]);
        else if (!strcmp(argv[i], "--capture-seconds"))
            captureSeconds = atoi(argv[i + 1]);
        else if (!strcmp(argv[i], "--tool"))
            tool = argv[i + 1];
    }
    zrtest::PulseServer server;
    if (!server.Start()) {
        fprintf(stderr, "no private sound server: %s\n", server.Error().c_str());
        return 1;
    }
    std::string dir = server.Dir();
    std::string wav = dir + "/long.wav";
    if (!WriteLongWav(wav, minutes)) {
        fprintf(stderr, "cannot write %s\n", wav.c_str());
        return 1;
    }
    printf("play of a %.0f-minute WAV (44.1 kHz stereo 16-bit, %.0f MB), each player stopped after %d s\n", minutes,
           static_cast<double>(std::filesystem::file_size(wav)) / 1e6, playSeconds);
    printf("%-30s %12s %18s\n", "", "peak RSS", "first sound");
    struct Player {
        const char *name;
        std::vector<std::string> args;
    };
    const Player players[] = {
        {"zraudio play", {tool, "play", "--quiet", wav}},
        {"pacat --file-format=wav", {"pacat", "--playback", "--file-format=wav", wav}},
    };
    for (const Player &player : players) {
        PlayFigures f = Play(server, player.args, playSeconds);
        printf("%-30s %12s %15.1f ms\n", player.name, Mb(f.peakKb).c_str(), f.firstSoundMs);
    }

    printf("\ncapture of %d s to a WAV file, both recorders at once; resident memory over time\n", captureSeconds);
    const char *names[] = {"zraudio capture", "parec --file-format=wav"};
    std::vector<std::vector<std::string>> recorders = {
        {tool, "capture", "--quiet", "--seconds", std::to_string(captureSeconds + 10), "-o", dir + "/take.wav"},
        {"parec", "--file-format=wav", "--rate=8000", "--channels=1", "--format=s16le", dir + "/parec.wav"},
    };
    std::vector<CaptureFigures> captured;
    Capture(recorders, captureSeconds, captured);
    for (size_t r = 0; r < captured.size(); ++r) {
        const std::vector<long> &rss = captured[r].rssKb;
        printf("%-30s", names[r]);
        for (int quarter = 0; quarter <= 4; ++quarter) {
            size_t at = quarter == 0 ? 0 : rss.size() * static_cast<size_t>(quarter) / 4 - 1;
            printf(" %4zu s %s,", at + 1, Mb(rss[at]).c_str());
        }
        printf(" peak %s\n", Mb(captured[r].peakKb).c_str());
    }
    std::filesystem::remove(wav);
    return 0;
}

/*
 * Waits until a sink has received a given length of sound. The loop wakes on a new packet or after
 * a tick, then checks the length, an interruption, the silence limit and the caller's progress
 * callback, in that order. A wait that ends early leaves its reason in the result's error.
 */
#include "CaptureWait.h"

#include <chrono>

#include "DeviceBackend.h"
#include "Interrupt.h"

namespace {

std::string NoSoundAdvice()
{
    if (ChosenBackend() == DeviceBackend::Alsa)
        return "no sound arrived from the input device: does ALSA's \"" + AlsaDefaultName(true) +
               "\" record (ZRAUDIO_ALSA_CAPTURE)?";
    return "no sound arrived from the input device: is a sound server running and reachable (PULSE_SERVER), with a "
           "source to record from (PULSE_SOURCE)?";
}

// A device opens in tens of milliseconds and then delivers a packet every 60 ms (30 ms for
// PCM); a loaded machine may stall for a few seconds. Longer than this, nothing is coming.
constexpr auto kSilenceLimit = std::chrono::seconds(10);
constexpr auto kTick = std::chrono::milliseconds(100);

} // namespace

CaptureWait CaptureFor(PacketSink &sink, double seconds, const AudioCodec &codec,
                       const std::function<bool(double, std::string &)> &progress)
{
    CaptureWait wait;
    const double bytesPerSecond = codec.BytesPerSecond();
    size_t last = 0;
    auto lastChange = std::chrono::steady_clock::now();
    for (;;) {
        size_t count = sink.WaitFor(last + 1, kTick);
        // Time is counted in payload bytes, not by the clock: A-law has a byte a sample, so
        // kModuleRate bytes make one second.
        double done = static_cast<double>(sink.TotalLength()) / bytesPerSecond;
        // Checked before the interruption, so a Ctrl-C that comes once the whole length is there
        // does not fail the recording.
        if (done >= seconds)
            break;
        if (Interrupted()) {
            wait.interrupted = true;
            wait.error = InterruptedMessage();
            break;
        }
        auto now = std::chrono::steady_clock::now();
        // Any new packet restarts the silence limit, so slow delivery alone does not end the wait.
        if (count != last) {
            last = count;
            lastChange = now;
        } else if (now - lastChange >= kSilenceLimit) {
            wait.error = count == 0 ? NoSoundAdvice()
                                    : "the input device stopped delivering sound after " + std::to_string(count) + " packets";
            break;
        }
        if (progress && !progress(done, wait.error))
            break;
    }
    return wait;
}

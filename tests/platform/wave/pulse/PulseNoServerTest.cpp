// With no server to reach, the backend counts no device and every open fails with the codes
// of a machine without a sound card, quietly and without starting a server, as often as the
// capture thread asks (every 10 ms).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "PulseServer.h"
#include "PulseTestSupport.h"

using namespace pulsetest;

namespace {

struct SCase {
    const char *pszName;
    bool bStaleSocket; // a killed server's socket file refuses; otherwise there is none
};

class PulseNoServer : public ::testing::TestWithParam<SCase> {};

} // namespace

TEST_P(PulseNoServer, CountsNoDeviceAndFailsEveryOpenQuietly)
{
    zrtest::PulseServer server("zr_absent");
    if (GetParam().bStaleSocket) {
        ASSERT_TRUE(server.Start()) << server.Error();
        server.Kill();
    }
    struct stat st;
    ASSERT_EQ(stat(server.Socket().c_str(), &st) == 0, GetParam().bStaleSocket);

    zrwave::IWaveBackend *pBackend = zrwave::PulseBackend();
    const WAVEFORMATEX format = Format();
    CDeviceEvents events;
    testing::internal::CaptureStderr();
    // About half a second of a capture thread's retries: several real attempts, the rest
    // answered from the remembered refusal.
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(pBackend->NumDevs(true), 0u);
        EXPECT_EQ(pBackend->NumDevs(false), 0u);
        std::unique_ptr<zrwave::IWaveDevice> pDevice;
        EXPECT_EQ(pBackend->Open(true, 0, format, &events, pDevice), MMSYSERR_BADDEVICEID);
        EXPECT_EQ(pBackend->Open(true, WAVE_MAPPER, format, &events, pDevice), MMSYSERR_NODRIVER);
        EXPECT_EQ(pBackend->Open(false, WAVE_MAPPER, format, &events, pDevice), MMSYSERR_NODRIVER);
        EXPECT_FALSE(pDevice);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(events.Done(), 0u);
    EXPECT_EQ(events.Lost(), 0);
    // Nothing started a server in our directory meanwhile.
    EXPECT_NE(server.RunClient({"pactl", "info"}), 0);
}

INSTANTIATE_TEST_SUITE_P(, PulseNoServer,
                         testing::Values(SCase{"NoSocket", false}, SCase{"StaleSocketOfAKilledServer", true}),
                         [](const testing::TestParamInfo<SCase> &info) { return std::string(info.param.pszName); });

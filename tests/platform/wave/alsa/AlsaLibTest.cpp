// alsa-lib is opened on the ALSA backend's first use. Where it cannot be (not installed, or a
// library of its name without its functions) the backend has no device, its opens fail as for
// a missing one, that is said once, and the choice with no setting stays with the sound server;
// and a process whose sound goes through the server never loads it. alsa-lib is loaded once
// for the process, so each case needs one of its own, as every case here runs.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "../pulse/PulseTestSupport.h"
#include "BackendSelect.h"
#include "alsa/AlsaLib.h"
#include "platform/ZRVirtualWave.h"
#include "platform/ZRWave.h"
#include "testkit/PrintLines.h"
#include "testkit/TempDir.h"

namespace {

using zrtest::CPrintLines;

struct SLibraryCase {
    const char *pszName;
    const char *pszSoname;
    const char *pszReason; // what the line gives as the reason, dlerror's words
};

class AlsaLibUnloadable : public ::testing::TestWithParam<SLibraryCase> {
protected:
    // A machine where no sound server answers and ALSA's default PCM is one that opens (the
    // null PCM): with alsa-lib loaded, ALSA would be chosen.
    void SetUp() override
    {
        zrwave::SetAlsaSonameForTest(GetParam().pszSoname);
        unsetenv("ZRAUDIO_WAVE_BACKEND");
        ASSERT_EQ(ZRWaveSetBackend(nullptr), 0);
        setenv("HOME", m_home.Path().c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
        setenv("PULSE_SERVER", ("unix:" + m_home / "no-server").c_str(), 1);
        unsetenv("ZRAUDIO_ALSA_PLAYBACK");
        unsetenv("ZRAUDIO_ALSA_CAPTURE");
        std::ofstream(m_home / ".asoundrc") << "pcm.!default { type null }\n";
    }
    void TearDown() override { ZRWaveSetBackend(nullptr); }

    zrtest::CTempDir m_home{"zraudio-alsa-lib"};
};

const SLibraryCase kLibraryCases[] = {
    {"Absent", "libzr-absent.so.2", "libzr-absent.so.2: cannot open shared object file"},
    {"WithoutItsFunctions", "libc.so.6", "libc.so.6: undefined symbol: snd_lib_error_set_local"},
};

} // namespace

INSTANTIATE_TEST_SUITE_P(Libraries, AlsaLibUnloadable, ::testing::ValuesIn(kLibraryCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

// Counted, opened at its seam and through the wave API, in both directions, again and again:
// no device, the errors of a missing one, and one line that names the library.
TEST_P(AlsaLibUnloadable, TheBackendHasNoDeviceAndSaysWhyOnce)
{
    CPrintLines lines;
    zrwave::IWaveBackend *pBackend = zrwave::AlsaBackend();
    pulsetest::CDeviceEvents events;
    for (int nRound = 0; nRound < 2; ++nRound) {
        for (bool bInput : {true, false}) {
            EXPECT_EQ(pBackend->NumDevs(bInput), 0u);
            std::unique_ptr<zrwave::IWaveDevice> pDevice;
            EXPECT_EQ(pBackend->Open(bInput, WAVE_MAPPER, pulsetest::Format(), &events, pDevice), MMSYSERR_NODRIVER);
            EXPECT_EQ(pBackend->Open(bInput, 0, pulsetest::Format(), &events, pDevice), MMSYSERR_BADDEVICEID);
            EXPECT_EQ(pDevice, nullptr);
        }
    }
    ASSERT_EQ(ZRWaveSetBackend("alsa"), 0);
    const WAVEFORMATEX format = pulsetest::Format();
    HWAVEOUT hwo = nullptr;
    EXPECT_EQ(waveOutOpen(&hwo, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL), MMSYSERR_NODRIVER);
    HWAVEIN hwi = nullptr;
    EXPECT_EQ(waveInOpen(&hwi, 0, &format, 0, 0, CALLBACK_NULL), MMSYSERR_BADDEVICEID);
    EXPECT_EQ(waveInGetNumDevs(), 0u);
    ASSERT_EQ(lines.Lines().size(), 1u) << lines.All();
    EXPECT_TRUE(lines.Lines()[0].starts_with("ZRAudio: alsa-lib cannot be loaded (")) << lines.Lines()[0];
    EXPECT_TRUE(lines.Has(GetParam().pszReason)) << lines.Lines()[0];
}

TEST_P(AlsaLibUnloadable, WithNoSettingTheChoiceStaysWithTheSoundServer)
{
    CPrintLines lines;
    EXPECT_STREQ(zrwave::SelectBackend()->Name(), "pulse");
    EXPECT_STREQ(zrwave::SelectBackend()->Name(), "pulse");
    EXPECT_FALSE(lines.Has("through ALSA")) << lines.All();
    EXPECT_TRUE(lines.Has(GetParam().pszReason)) << lines.All();
    EXPECT_TRUE(lines.Has("ZRAudio: no sound server answers, nor ALSA's \"default\"; waiting for a sound server"))
        << lines.All();
}

namespace {

// Whether the process has alsa-lib (or the test's library in its place) mapped.
bool AlsaLibMapped()
{
    std::ifstream maps("/proc/self/maps");
    const std::string text{std::istreambuf_iterator<char>(maps), {}};
    return text.find("libasound.so") != std::string::npos;
}

class AlsaLibWithAServer : public pulsetest::CServerTest {
protected:
    AlsaLibWithAServer() : CServerTest("zr_alsa_lib") {}
    void SetUp() override
    {
        CServerTest::SetUp();
        unsetenv("ZRAUDIO_WAVE_BACKEND");
        ASSERT_EQ(ZRWaveSetBackend(nullptr), 0);
    }
};

} // namespace

// The desktop's case: the choice with no setting finds the server, and sound plays through it
// without alsa-lib ever being loaded.
TEST_F(AlsaLibWithAServer, PlaybackThroughTheServerNeverLoadsIt)
{
    pulsetest::CRampPlayer player;
    ASSERT_EQ(player.Open(zrwave::SelectBackend()), MMSYSERR_NOERROR);
    ASSERT_TRUE(pulsetest::PlayUntil(player, [&] { return player.m_events.Done() >= 3; }))
        << player.m_events.Done() << " buffers played";
    EXPECT_FALSE(AlsaLibMapped());
}

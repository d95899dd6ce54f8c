// Which backend later opens use: the setting, else the environment, else what answers.
#include <stdlib.h>

#include <fstream>
#include <string>
#include <vector>

#include "WaveTestSupport.h"
#include "testkit/PrintLines.h"
#include "testkit/TempDir.h"

using namespace wavetest;

namespace {

// The environment variable belongs to the whole process, so a value left by one test would steer
// the opens of the next. The tests observe the choice from outside: they open a device and see
// whether the virtual backend counted it.
class WaveBackendSelect : public WaveTest {
protected:
    void TearDown() override
    {
        // gtest runs TearDown even when a failed ASSERT ended the test early, so the variable is
        // removed on that path too.
        unsetenv("ZRAUDIO_WAVE_BACKEND");
        WaveTest::TearDown();
    }

    // True when an output open reached the virtual backend. A device the sound server may
    // have opened is closed again.
    static bool OpensVirtual()
    {
        const WAVEFORMATEX format = Format();
        // Comparing with the count before the open keeps an already open virtual device from
        // making the answer true.
        const int nBefore = ZRVirtualWaveOpenCount(ZR_VIRTUAL_OUTPUT);
        HWAVEOUT hwo = nullptr;
        const MMRESULT result = waveOutOpen(&hwo, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL);
        // Read before the close below, which lowers the count again.
        const bool bVirtual = ZRVirtualWaveOpenCount(ZR_VIRTUAL_OUTPUT) > nBefore;
        if (result == MMSYSERR_NOERROR) {
            EXPECT_EQ(waveOutClose(hwo), MMSYSERR_NOERROR);
        }
        return bVirtual;
    }
};

} // namespace

TEST_F(WaveBackendSelect, OnlyKnownNamesAreAccepted)
{
    EXPECT_EQ(ZRWaveSetBackend("virtual"), 0);
    EXPECT_EQ(ZRWaveSetBackend("pulse"), 0);
    EXPECT_EQ(ZRWaveSetBackend("alsa"), 0);
    EXPECT_EQ(ZRWaveSetBackend(nullptr), 0);
    EXPECT_EQ(ZRWaveSetBackend("Virtual"), -1);
    EXPECT_EQ(ZRWaveSetBackend(""), -1);
    EXPECT_EQ(ZRWaveSetBackend("ALSA"), -1);
}

TEST_F(WaveBackendSelect, SettingBeatsEnvironmentWhichBeatsTheDefault)
{
    ASSERT_EQ(ZRWaveSetBackend("virtual"), 0);
    setenv("ZRAUDIO_WAVE_BACKEND", "pulse", 1);
    EXPECT_TRUE(OpensVirtual());

    ASSERT_EQ(ZRWaveSetBackend("pulse"), 0);
    setenv("ZRAUDIO_WAVE_BACKEND", "virtual", 1);
    EXPECT_FALSE(OpensVirtual());

    // Null drops the setting. The environment still holds "virtual" from the step above, so it now
    // decides.
    ASSERT_EQ(ZRWaveSetBackend(nullptr), 0);
    EXPECT_TRUE(OpensVirtual());
    setenv("ZRAUDIO_WAVE_BACKEND", "pulse", 1);
    EXPECT_FALSE(OpensVirtual());
    // An unknown name in the environment is no error for the open; it ends up off the virtual
    // backend, just as with the variable unset.
    setenv("ZRAUDIO_WAVE_BACKEND", "something else", 1);
    EXPECT_FALSE(OpensVirtual());
    unsetenv("ZRAUDIO_WAVE_BACKEND");
    EXPECT_FALSE(OpensVirtual());
}

TEST_F(WaveBackendSelect, AnOpenDeviceKeepsItsBackendWhenTheChoiceChanges)
{
    HWAVEOUT hwo = OpenOut();
    ASSERT_EQ(ZRWaveSetBackend("pulse"), 0);
    SBuffer &buffer = Buffers(1)[0];
    WriteOut(hwo, buffer);
    ZRVirtualWaveAdvance(60);
    EXPECT_EQ(m_log.Headers(), (std::vector<WAVEHDR *>{&buffer.hdr}));
    ASSERT_EQ(ZRWaveSetBackend("virtual"), 0);
}

namespace {

// A machine with no sound server whose ALSA has a device: a HOME whose .asoundrc makes ALSA's
// default the null PCM, and a server address where none listens.
class NoServer : public WaveBackendSelect {
protected:
    void SetUp() override
    {
        WaveBackendSelect::SetUp();
        ASSERT_EQ(ZRWaveSetBackend(nullptr), 0);
        unsetenv("ZRAUDIO_WAVE_BACKEND");
        setenv("HOME", m_home.Path().c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
        setenv("PULSE_SERVER", ("unix:" + m_home / "no-server").c_str(), 1);
        unsetenv("ZRAUDIO_ALSA_PLAYBACK");
    }
    MMRESULT OpenAndClose()
    {
        const WAVEFORMATEX format = Format();
        HWAVEOUT hwo = nullptr;
        const MMRESULT result = waveOutOpen(&hwo, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL);
        if (result == MMSYSERR_NOERROR) {
            EXPECT_EQ(waveOutClose(hwo), MMSYSERR_NOERROR);
        }
        return result;
    }

    zrtest::CTempDir m_home;
    zrtest::CPrintLines m_lines;
};

} // namespace

// The choice is made once, when the first device is counted or opened, and said once.
TEST_F(NoServer, AlsaIsChosenWhenNoServerAnswersAndAnAlsaDeviceDoes)
{
    std::ofstream(m_home / ".asoundrc") << "pcm.!default { type null }\n";
    EXPECT_EQ(OpenAndClose(), MMSYSERR_NOERROR);
    EXPECT_EQ(OpenAndClose(), MMSYSERR_NOERROR);
    EXPECT_EQ(m_lines.Lines(), std::vector<std::string>{"ZRAudio: no sound server answers; sound through ALSA (\"default\")\n"});
}

// Neither answers: the sound server's backend, whose devices wait for a server, and the
// question stays open.
TEST_F(NoServer, TheServersBackendIsChosenWhenNeitherAnswers)
{
    std::ofstream(m_home / ".asoundrc") << "pcm.!default { type hw card 99 }\n";
    OpenAndClose();
    OpenAndClose();
    size_t nChoices = 0;
    for (const std::string &line : m_lines.Lines()) {
        EXPECT_EQ(line.find("through ALSA"), std::string::npos) << line;
        nChoices += line.starts_with("ZRAudio: no sound server answers, nor ALSA's \"default\"; waiting for a sound server");
    }
    EXPECT_EQ(nChoices, 1u);
}

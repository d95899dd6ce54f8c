// The fixture of every tool test: the built tool, run in a folder of the test's own.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "testkit/TempDir.h"
#include "ToolFiles.h"
#include "ToolProcess.h"

namespace zrtest {

// The completion as bash runs it on a Tab: this command, followed by the tool's path and the
// words before the cursor (the last one the word being completed), loads
// cmake/package/zraudio-completion.bash, goes to `folder` and prints the words offered, one a
// line. ZR_SOURCE_DIR (set by ctest) says where the file is.
inline std::vector<std::string> CompletionCommand(const std::string &folder)
{
    const char *script = "source /usr/share/bash-completion/bash_completion && source \"$1\" && cd \"$2\" && "
                         "shift 2 && COMP_WORDS=(\"$@\") && COMP_CWORD=$(($# - 1)) && COMP_LINE=\"$*\" && "
                         "COMP_POINT=${#COMP_LINE} && _zraudio \"$1\" \"${COMP_WORDS[-1]}\" "
                         "\"${COMP_WORDS[-2]}\" && printf '%s\\n' \"${COMPREPLY[@]}\"";
    const char *source = getenv("ZR_SOURCE_DIR");
    return {"bash", "-c", script, "bash",
            std::string(source ? source : ".") + "/cmake/package/zraudio-completion.bash", folder};
}

// The words of what the completion printed.
inline std::set<std::string> OfferedWords(const std::string &out)
{
    std::set<std::string> offered;
    std::istringstream lines(out);
    for (std::string word; std::getline(lines, word);) {
        if (!word.empty())
            offered.insert(word);
    }
    return offered;
}

class ToolTest : public ::testing::Test {
protected:
    ToolTest() { m_options.cwd = m_dir.Path(); }
    void SetUp() override { ASSERT_FALSE(ToolProcess::ToolPath().empty()) << "ZR_BIN_DIR is not set: run through ctest"; }

    // No sound server (an address where none listens) and ALSA's configuration `asoundrc` in a
    // HOME of the test's own, whatever the machine has: where no server answers the tool takes
    // ALSA's default, as the module does. Nor a backend or PCMs named in the environment.
    void WithoutServer(const std::string &asoundrc)
    {
        m_options.env["PULSE_SERVER"] = "unix:" + m_dir / "no-server";
        m_options.env["HOME"] = m_dir.Path();
        m_options.env["XDG_CONFIG_HOME"] = std::nullopt;
        for (const char *variable : {"ZRAUDIO_WAVE_BACKEND", "ZRAUDIO_ALSA_PLAYBACK", "ZRAUDIO_ALSA_CAPTURE"})
            m_options.env[variable] = std::nullopt;
        WriteBytes(m_dir / ".asoundrc", asoundrc);
    }

    CTempDir m_dir;
    ToolOptions m_options;
};

} // namespace zrtest

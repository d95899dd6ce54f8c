// The fixture of every tool test: the built tool, run in a folder of the test's own.
#pragma once

#include <gtest/gtest.h>

#include "testkit/TempDir.h"
#include "ToolProcess.h"

namespace zrtest {

class ToolTest : public ::testing::Test {
protected:
    ToolTest() { m_options.cwd = m_dir.Path(); }
    void SetUp() override { ASSERT_FALSE(ToolProcess::ToolPath().empty()) << "ZR_BIN_DIR is not set: run through ctest"; }

    CTempDir m_dir;
    ToolOptions m_options;
};

} // namespace zrtest

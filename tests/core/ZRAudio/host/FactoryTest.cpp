// The module's outside face, exercised as a host sees it: loaded by file name at run time and
// reached through the exported factory. The same cases run in the Linux build and, under wine,
// against ZRAudio.dll.
#include <stdlib.h>
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "testkit/ModuleLoader.h"

namespace {

using zrtest::CModuleLoader;

// A receiver for the signal tests. Its handler does nothing, because they compare only what Attach
// and Detach return.
class Observer : public CZRObject {
public:
    int OnEvent(CZRObject *, uint32_t, void *, void *) { return 0; }
};

// Runs each test with a loader of its own, as gtest builds a new fixture object per test. The
// suite set-up comes before the first of these, so the backend variable is in the environment
// before the fixture's loader exists.
class FactoryTest : public ::testing::Test {
protected:
#ifndef _WIN32
    // The Linux platform layer's test device: no sound server needed. Windows has its own wave API.
    static void SetUpTestSuite() { setenv("ZRAUDIO_WAVE_BACKEND", "virtual", 1); }
#endif
    // A fatal failure here makes gtest skip the test body, so the tests can use m_module without
    // checking it again.
    void SetUp() override { ASSERT_TRUE(m_module.Loaded()) << m_module.Error(); }
    CModuleLoader m_module;
};

TEST_F(FactoryTest, NamesAreMatchedWholeWithoutRegardToCase)
{
    struct Case {
        const char *name;           // null: no name at all
        const char *interface_name; // null: no object
    };
    const Case cases[] = {
        {"IZRAudioCapture", "IZRAudioCapture"}, {"izraudiocapture", "IZRAudioCapture"},
        {"IZRAUDIOCAPTURE", "IZRAudioCapture"}, {"IZRAudioPlay", "IZRAudioPlay"},
        {"iZrAuDiOpLaY", "IZRAudioPlay"},       {"IZRAUDIOPLAY", "IZRAudioPlay"},
        {"IZRAudioWavPlay", "IZRAudioWavPlay"}, {"izraudiowavplay", "IZRAudioWavPlay"},
        {"IZRAudioCapture ", nullptr},          {"", nullptr},
        {"IZRAudio", nullptr},                  {"IZRAudioCaptur", nullptr},
        {"IZRAudioCaptureX", nullptr},          {"IZRInterface", nullptr},
        {nullptr, nullptr},
    };
    for (const Case &c : cases) {
        const char *shown = c.name ? c.name : "(null)";
        IZRInterface *object = m_module.Get(c.name);
        if (!c.interface_name) {
            EXPECT_EQ(object, nullptr) << '"' << shown << '"';
            continue;
        }
        ASSERT_NE(object, nullptr) << shown;
        EXPECT_STREQ(object->GetInterfaceName(), c.interface_name) << shown;
        // Release destroys a singleton; a file player stays for its host to delete.
        EXPECT_EQ(object->Release(), 0) << shown;
        if (strcmp(c.interface_name, "IZRAudioWavPlay") == 0)
            delete static_cast<IZRAudioWavPlay *>(object);
    }
}

TEST_F(FactoryTest, GetApiFillsTheRecordAndKeepsTheThirdField)
{
    ZRAudioAPI api;
    // Distinct non-zero values show which fields GetApi writes: the first two must come back as 0,
    // the third as it was.
    api.dwReserved1 = 0x11111111;
    api.dwReserved2 = 0x22222222;
    api.dwReserved3 = 0x33333333;
    api.pfnGetInterface = nullptr;
    EXPECT_EQ(m_module.GetApi(&api), 0);
    EXPECT_EQ(api.dwReserved1, 0u);
    EXPECT_EQ(api.dwReserved2, 0u);
    EXPECT_EQ(api.dwReserved3, 0x33333333u);
    // The record must carry the exported function itself, not another that behaves alike.
    EXPECT_EQ(api.pfnGetInterface, m_module.GetInterfaceExport());
    EXPECT_EQ(m_module.GetApi(nullptr), ERR_INVALID_ARG);
}

TEST_F(FactoryTest, SingletonsAreSharedAndCounted)
{
    for (const char *name : {"IZRAudioCapture", "IZRAudioPlay"}) {
        // Two requests through the record and one straight to the export: one object.
        IZRInterface *first = m_module.Get(name);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(m_module.Get(name), first) << name;
        EXPECT_EQ(m_module.GetInterfaceExport()(name), first) << name;
        EXPECT_EQ(first->AddRef(), 4) << name; // three requests, then this one
        EXPECT_EQ(first->Release(), 3) << name;
        EXPECT_EQ(first->Release(), 2) << name;
        EXPECT_EQ(first->Release(), 1) << name;
        EXPECT_EQ(first->Release(), 0) << name; // destroys it
        // The allocator may hand out the old address again, so comparing pointers would prove
        // nothing; the reference count tells a new object from the old.
        IZRInterface *fresh = m_module.Get(name);
        ASSERT_NE(fresh, nullptr);
        EXPECT_EQ(fresh->AddRef(), 2) << name << ": a new object starts at one reference";
        EXPECT_EQ(fresh->Release(), 1);
        EXPECT_EQ(fresh->Release(), 0);
    }
}

TEST_F(FactoryTest, FilePlayersAreNewEachTimeAndNeverDestroyedByRelease)
{
    IZRInterface *a = m_module.Get("IZRAudioWavPlay");
    IZRInterface *b = m_module.Get("IZRAudioWavPlay");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(a->AddRef(), 2);
    EXPECT_EQ(a->Release(), 1);
    EXPECT_EQ(a->Release(), 0);
    EXPECT_EQ(a->Release(), -1);
    EXPECT_STREQ(a->GetModuleName(), "audioMp3"); // still there
    EXPECT_EQ(b->AddRef(), 2);
    EXPECT_EQ(b->Release(), 1);
    EXPECT_EQ(b->Release(), 0);
    // Through their own interface, which on Windows alone has a destructor of GCC's.
    delete static_cast<IZRAudioWavPlay *>(a);
    delete static_cast<IZRAudioWavPlay *>(b);
}

TEST_F(FactoryTest, OperationsTheInterfacesAnswerThemselves)
{
    // These casts are unchecked, so each name must match the type it is cast to.
    auto *capture = static_cast<IZRAudioCapture *>(m_module.Get("IZRAudioCapture"));
    auto *play = static_cast<IZRAudioPlay *>(m_module.Get("IZRAudioPlay"));
    auto *player = static_cast<IZRAudioWavPlay *>(m_module.Get("IZRAudioWavPlay"));
    ASSERT_TRUE(capture && play && player);

    EXPECT_STREQ(capture->GetModuleName(), "audio");
    EXPECT_STREQ(play->GetModuleName(), "audio");
    EXPECT_STREQ(player->GetModuleName(), "audioMp3");
    EXPECT_EQ(capture->SetOption(7), ERR_NOT_SUPPORTED);
    EXPECT_EQ(player->SetOption(7), 0);
    EXPECT_EQ(capture->Start(1, 2, 3, 4), 0);
    EXPECT_EQ(capture->Stop(), 0);
    EXPECT_EQ(play->Reserved1(), 0);
    EXPECT_EQ(play->Reserved2(), 0);

    // Attach and Detach hand back exactly what the signal answers.
    Observer observer;
    ZRSignalHandler handler = ZR_HANDLER(&Observer::OnEvent);
    // A signal of the test's own that goes through the same steps and supplies the expected
    // answers, so no return values are written out here.
    IZRSignal reference(0);
    struct Step {
        bool attach;
        CZRObject *receiver;
        ZRSignalHandler handler;
    };
    // The order matters, since an answer may depend on what is attached by then: first a null
    // receiver and a null handler, then the same pair attached twice and detached twice, and last
    // a detach with nothing named.
    const Step steps[] = {
        {true, nullptr, handler}, {true, &observer, nullptr}, {true, &observer, handler},
        {true, &observer, handler}, {false, &observer, handler}, {false, &observer, handler},
        {false, nullptr, nullptr},
    };
    for (const Step &s : steps) {
        // Asked once per step, so that the reference signal keeps the same history as the signals
        // of the capture object and the player.
        int expected = s.attach ? reference.Attach(s.receiver, s.handler) : reference.Detach(s.receiver, s.handler);
        EXPECT_EQ(s.attach ? capture->Attach(s.receiver, s.handler) : capture->Detach(s.receiver, s.handler), expected);
        EXPECT_EQ(s.attach ? player->Attach(s.receiver, s.handler) : player->Detach(s.receiver, s.handler), expected);
    }

    // Each holds its single reference from Get. Release destroys the two singletons, so later
    // tests start with new ones, while the player still has to be deleted.
    capture->Release();
    play->Release();
    player->Release();
    delete player;
}

} // namespace

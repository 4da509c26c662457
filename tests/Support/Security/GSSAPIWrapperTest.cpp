// Loading, unloading and status texts of the GSS-API wrapper, against a fake library that
// counts what it hands out and against the system's Kerberos library.
#include "SecurityTestSupport.h"

#include "Support/Security/GSSAPIWrapper.h"

#include "TempDirectory.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>

using Quarn::Support::GSSAPIWrapper;
using SecurityTest::CatchError;
using SecurityTest::FakeState;
using SecurityTest::IsLibraryOpen;
using SecurityTest::Thrown;

namespace {

// Paths or names handed to the wrapper as candidates. The tests pass the same strings to
// IsLibraryOpen and FakeState, so a check looks at exactly the library that the wrapper was told
// to open.
const std::string FAKE = FAKE_GSS_LIBRARY;
const std::string INCOMPLETE = FAKE_GSS_INCOMPLETE_LIBRARY;
const std::string UNBOUND = FAKE_GSS_UNBOUND_LIBRARY;
const std::string MISSING = "libquarn-no-such-gssapi.so.2";
const char* const LOAD_FAILED = "GSSAPILoadFailed";

// A temporary directory removed with everything in it.
using QuarnTest::TempDirectory;

} // namespace

// Constructing the wrapper stands outside CatchError, because it must not load or throw;
// CheckDelayLoad is the step that tries the candidates. A failure has to leave the wrapper
// unloaded and no rejected library open.
TEST(GSSAPIWrapperTest, CandidateThatCannotServeFailsAndIsClosedAgain)
{
    struct Case
    {
        std::vector<std::string> m_candidates;
        // The single parameter expected in the diagnostic. With several candidates it is the last
        // one tried, not the one that got furthest.
        std::string m_reported;
    };
    const Case cases[] = {
        {{MISSING}, MISSING},
        // Opens, but lacks the last function resolved.
        {{INCOMPLETE}, INCOMPLETE},
        // Provides every function, but one of them could never be called: refused at load
        // time rather than failing in the middle of a GSS call.
        {{UNBOUND}, UNBOUND},
        // Each candidate fails; the last one's name is reported.
        {{MISSING, INCOMPLETE}, INCOMPLETE},
        {{INCOMPLETE, MISSING}, MISSING},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.m_reported);
        GSSAPIWrapper wrapper(test.m_candidates);
        const Thrown thrown = CatchError([&] { wrapper.CheckDelayLoad(); });
        EXPECT_EQ(LOAD_FAILED, thrown.m_key);
        EXPECT_EQ(std::vector<std::string>{test.m_reported}, thrown.m_parameters);
        EXPECT_FALSE(wrapper.IsLoaded());
        // Both libraries are checked in every row, also in those that do not name them, so a
        // handle left open by an earlier row shows up too.
        EXPECT_FALSE(IsLibraryOpen(INCOMPLETE));
        EXPECT_FALSE(IsLibraryOpen(UNBOUND));
    }
}

// Walks the whole search: MISSING cannot be opened, INCOMPLETE opens but is refused and closed,
// and FAKE is kept.
TEST(GSSAPIWrapperTest, FirstCandidateThatProvidesEveryFunctionIsUsed)
{
    GSSAPIWrapper wrapper({MISSING, INCOMPLETE, FAKE});
    wrapper.CheckDelayLoad();
    EXPECT_TRUE(wrapper.IsLoaded());
    EXPECT_TRUE(IsLibraryOpen(FAKE));
    EXPECT_FALSE(IsLibraryOpen(INCOMPLETE));
}

TEST(GSSAPIWrapperTest, EveryCallFailsWhileTheLibraryIsMissingAndRetriesEachTime)
{
    TempDirectory directory;
    // Nothing exists at this path until the symbolic link is made further down, so every load
    // before that has to fail.
    const std::string path = directory.Path() + "/libgssapi-later.so";
    GSSAPIWrapper wrapper({path});

    // A status of 0 and 0 has nothing to look up.
    EXPECT_EQ("Major: 0 Minor: 0", wrapper.GetErrorMessage(0, 0).GetAsUTF8());
    // The text for 0 and 0 was built without trying the library; otherwise the call above would
    // have thrown.
    EXPECT_FALSE(wrapper.IsLoaded());

    OM_uint32 minor = 0;
    gss_buffer_desc buffer = GSS_C_EMPTY_BUFFER;
    gss_name_t name = GSS_C_NO_NAME;
    gss_cred_id_t credential = GSS_C_NO_CREDENTIAL;
    // Each entry reaches the library by another way in. The two GetErrorMessage entries set only
    // the major or only the minor status, since either one alone already needs a text from the
    // library.
    const std::function<void()> calls[] = {
        [&] { wrapper.CheckDelayLoad(); },
        [&] { wrapper.gss_release_buffer(&minor, &buffer); },
        [&] { wrapper.gss_import_name(&minor, &buffer, GSS_C_NO_OID, &name); },
        [&] {
            wrapper.gss_acquire_cred(&minor, GSS_C_NO_NAME, GSS_C_INDEFINITE, GSS_C_NO_OID_SET,
                                     GSS_C_INITIATE, &credential, nullptr, nullptr);
        },
        [&] { wrapper.GetErrorMessage(GSS_S_NO_CRED, 0); },
        [&] { wrapper.GetErrorMessage(0, 5); },
    };
    // One wrapper serves the whole loop, so a failed load must not be remembered as done: each
    // call has to try again and throw the same diagnostic.
    for (const std::function<void()>& call : calls)
    {
        const Thrown thrown = CatchError(call);
        EXPECT_EQ(LOAD_FAILED, thrown.m_key);
        EXPECT_EQ(std::vector<std::string>{path}, thrown.m_parameters);
        EXPECT_FALSE(wrapper.IsLoaded());
    }

    // The library appears: the next call opens it.
    ASSERT_EQ(0, ::symlink(FAKE.c_str(), path.c_str()));
    // A major status of 0 has no routine, calling or supplementary part, so only the mechanism
    // text of minor 5 comes before the closing line with the numbers.
    EXPECT_EQ("Mechanism Info: \nmech 5\nMajor: 0 Minor: 5",
              wrapper.GetErrorMessage(0, 5).GetAsUTF8());
    EXPECT_TRUE(wrapper.IsLoaded());
}

TEST(GSSAPIWrapperTest, UnloadClosesTheLibraryAndTheNextCallOpensItAnew)
{
    // Unload has to be harmless on a wrapper that never opened anything.
    GSSAPIWrapper neverLoaded({FAKE});
    neverLoaded.Unload();
    EXPECT_FALSE(neverLoaded.IsLoaded());

    GSSAPIWrapper wrapper({FAKE});
    OM_uint32 minor = 0;
    gss_cred_id_t credential = GSS_C_NO_CREDENTIAL;
    wrapper.gss_acquire_cred(&minor, GSS_C_NO_NAME, GSS_C_INDEFINITE, GSS_C_NO_OID_SET,
                             GSS_C_INITIATE, &credential, nullptr, nullptr);
    EXPECT_EQ(1, FakeState(FAKE).acquireCalls);
    // The credential belongs to the copy of the library that is about to be closed, so it is given
    // back before Unload.
    wrapper.gss_release_cred(&minor, &credential);

    wrapper.Unload();
    EXPECT_FALSE(wrapper.IsLoaded());
    EXPECT_FALSE(IsLibraryOpen(FAKE));
    // A second Unload in a row has nothing to close and must not fail.
    wrapper.Unload();

    // A fresh copy of the library: its state starts again.
    wrapper.gss_acquire_cred(&minor, GSS_C_NO_NAME, GSS_C_INDEFINITE, GSS_C_NO_OID_SET,
                             GSS_C_ACCEPT, &credential, nullptr, nullptr);
    EXPECT_TRUE(wrapper.IsLoaded());
    // The counter lives in the library's own data. Reading 1 again instead of 2 shows that the
    // first copy really left the process. The changed usage shows that this is the second call,
    // not a leftover of the first.
    EXPECT_EQ(1, FakeState(FAKE).acquireCalls);
    EXPECT_EQ(GSS_C_ACCEPT, FakeState(FAKE).lastUsage);
    wrapper.gss_release_cred(&minor, &credential);
    EXPECT_EQ(0, FakeState(FAKE).liveCredentials);
}

// A part whose bits are 0 is left out together with its heading, while the line with the two plain
// numbers ends every message.
TEST(GSSAPIWrapperTest, ErrorMessageHeadsEachPartAndPutsEveryTextOnItsOwnLine)
{
    struct Case
    {
        OM_uint32 m_major;
        OM_uint32 m_minor;
        const char* m_expected;
    };
    // The major status packs three fields: calling error in the top 8 bits, routine error in the
    // next 8 and supplementary bits in the low 16. In the third row these are 3 << 24 = 50331648,
    // 2 << 16 = 131072 and 1 + 16 = 17, which add up to the 50462737 of the last line. With every
    // bit set, the fields read 4278190080, 16711680 and 65535.
    const Case cases[] = {
        {0, 0, "Major: 0 Minor: 0"},
        {GSS_S_NO_CRED, 0, "Routine Error: \ngss 458752\nMajor: 458752 Minor: 0"},
        // Every part, in order, each status reduced to its own bits.
        {GSS_S_CALL_BAD_STRUCTURE | GSS_S_BAD_NAME | GSS_S_CONTINUE_NEEDED | GSS_S_GAP_TOKEN,
         FAKE_TWO_PART_MINOR,
         "Routine Error: \ngss 131072\n"
         "Calling Error: \ngss 50331648\n"
         "Supplementary Info: \ngss 17\n"
         "Mechanism Info: \nmech 100 part 1\nmech 100 part 2\n"
         "Major: 50462737 Minor: 100"},
        {0, FAKE_UNDISPLAYABLE_MINOR,
         "Mechanism Info: \nError retrieving GSS error message.\nMajor: 0 Minor: 666"},
        {0xFFFFFFFFu, 1,
         "Routine Error: \ngss 16711680\nCalling Error: \ngss 4278190080\n"
         "Supplementary Info: \ngss 65535\nMechanism Info: \nmech 1\n"
         "Major: 4294967295 Minor: 1"},
    };
    GSSAPIWrapper wrapper({FAKE});
    for (const Case& test : cases)
        EXPECT_EQ(test.m_expected, wrapper.GetErrorMessage(test.m_major, test.m_minor).GetAsUTF8());
    // Texts come from the library in buffers that the wrapper must release, including both parts
    // of the two-part text. One count after the loop covers every row.
    EXPECT_EQ(0, FakeState(FAKE).liveBuffers);
}

TEST(GSSAPIWrapperTest, ErrorMessageOfTheSystemLibrary)
{
    // Without a candidate list the wrapper has to find the system's library by itself. The
    // expected text is that library's own wording, so the comparison depends on which one is
    // installed.
    GSSAPIWrapper wrapper;
    EXPECT_EQ("Routine Error: \n"
              "No credentials were supplied, or the credentials were unavailable or "
              "inaccessible\n"
              "Major: 458752 Minor: 0",
              wrapper.GetErrorMessage(GSS_S_NO_CRED, 0).GetAsUTF8());
    EXPECT_TRUE(wrapper.IsLoaded());
}

TEST(GSSAPIWrapperTest, ConcurrentFirstUseLoadsOnce)
{
    // Nothing loads the library beforehand, so the eight threads compete for the first load inside
    // gss_acquire_cred.
    GSSAPIWrapper wrapper({FAKE});
    std::atomic<int> failures(0);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
    {
        threads.emplace_back([&] {
            // Status and credential are local to each thread; only the wrapper and the atomic
            // failure counter are shared.
            OM_uint32 minor = 0;
            gss_cred_id_t credential = GSS_C_NO_CREDENTIAL;
            if (GSS_S_COMPLETE != wrapper.gss_acquire_cred(&minor, GSS_C_NO_NAME,
                                                           GSS_C_INDEFINITE, GSS_C_NO_OID_SET,
                                                           GSS_C_INITIATE, &credential, nullptr,
                                                           nullptr))
                ++failures;
            else
                wrapper.gss_release_cred(&minor, &credential);
        });
    }
    // Every thread must be finished before the counters are read and before Unload closes the
    // library under them.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(0, failures.load());
    // One copy of the library saw every call, and it was opened once: one close unloads it.
    EXPECT_EQ(8, FakeState(FAKE).acquireCalls);
    wrapper.Unload();
    EXPECT_FALSE(IsLibraryOpen(FAKE));
}

#include "../Files/FileTestSupport.h"

#include "Support/DMCharacteristics.h"
#include "Support/QuarnTrace.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <string>
#include <unistd.h>

using namespace Quarn::Support;
using QuarnTest::ReadBytes;
using QuarnTest::TempDirectory;
using QuarnTest::WriteBytes;

namespace {

const char* const UNIXODBC_LIBRARY = "libodbc.so.2";
const char* const IODBC_LIBRARY = "libiodbc.so.2";

std::string Describe(const DMCharacteristics& in_dm)
{
    return in_dm.m_dmName + "|" + in_dm.m_dmVersion + "|" +
           (in_dm.m_odbcInstLibs.empty() ? std::string() : in_dm.m_odbcInstLibs[0]) + "|" +
           std::to_string(in_dm.m_dmEncoding);
}

void* Load(const char* in_library, int in_flags)
{
    void* handle = ::dlopen(in_library, in_flags);
    if (nullptr == handle)
        ADD_FAILURE() << "cannot load " << in_library << ": " << ::dlerror();
    return handle;
}

std::string IODBCVersion(void* in_handle)
{
    void* symbol = ::dlsym(in_handle, "iodbc_version");
    return (nullptr != symbol) ? *static_cast<const char* const*>(symbol) : "";
}

// Drives a connection through the driver manager, which loads the probe driver and calls it;
// returns what the probe detected from inside that call.
std::string DetectThroughDriverManager(void* in_manager, const TempDirectory& in_dir)
{
    typedef short (*AllocHandleFn)(short, void*, void**);
    typedef short (*SetEnvAttrFn)(void*, int, void*, int);
    typedef short (*DriverConnectFn)(void*, void*, const unsigned char*, short, unsigned char*,
                                     short, short*, unsigned short);
    auto allocHandle = reinterpret_cast<AllocHandleFn>(::dlsym(in_manager, "SQLAllocHandle"));
    auto setEnvAttr = reinterpret_cast<SetEnvAttrFn>(::dlsym(in_manager, "SQLSetEnvAttr"));
    auto driverConnect =
        reinterpret_cast<DriverConnectFn>(::dlsym(in_manager, "SQLDriverConnect"));
    if (!allocHandle || !setEnvAttr || !driverConnect)
        return "driver manager functions missing";

    const std::string out = in_dir / "probe.out";
    ::setenv("QUARN_PROBE_OUT", out.c_str(), 1);

    void* env = nullptr;
    void* dbc = nullptr;
    if (allocHandle(1 /* SQL_HANDLE_ENV */, nullptr, &env) < 0)
        return "no environment";
    setEnvAttr(env, 200 /* SQL_ATTR_ODBC_VERSION */, reinterpret_cast<void*>(3), 0);
    if (allocHandle(2 /* SQL_HANDLE_DBC */, env, &dbc) < 0)
        return "no connection";
    const unsigned char connect[] = "DRIVER={QuarnProbe};";
    driverConnect(dbc, nullptr, connect, -3, nullptr, 0, nullptr, 0 /* SQL_DRIVER_NOPROMPT */);
    return ReadBytes(out);
}

// The installer files that name the probe driver, for both driver managers.
void InstallProbe(const TempDirectory& in_dir)
{
    WriteBytes(in_dir / "odbcinst.ini", "[ODBC Drivers]\nQuarnProbe=Installed\n\n[QuarnProbe]\n"
                                        "Driver=" QUARN_PROBE_DRIVER "\n");
    WriteBytes(in_dir / "odbc.ini", "");
    // unixODBC: the directory and the file name; iODBC: the file's path.
    ::setenv("ODBCSYSINI", in_dir.Path().c_str(), 1);
    ::setenv("HOME", in_dir.Path().c_str(), 1);
    ::setenv("ODBCINI", (in_dir / "odbc.ini").c_str(), 1);
}

} // namespace

TEST(DMDetection, NothingLoadedGivesTheIODBCDefaults)
{
    const DMCharacteristics dm;
    EXPECT_EQ("Unknown|Unknown|libiodbcinst.so.2|3", Describe(dm));
    // unixODBC's installer after iODBC's, for a program without iODBC's installed.
    EXPECT_EQ((std::vector<std::string>{"libiodbcinst.so.2", "libodbcinst.so.2"}),
              dm.m_odbcInstLibs);
}

TEST(DMDetection, UnixODBCWithGlobalSymbols)
{
    ASSERT_NE(nullptr, Load(UNIXODBC_LIBRARY, RTLD_NOW | RTLD_GLOBAL));
    EXPECT_EQ("unixODBC|2.2.14 or 2.3.x branch|libodbcinst.so.2|1", Describe(DMCharacteristics()));
}

TEST(DMDetection, IODBCWithGlobalSymbols)
{
    void* handle = Load(IODBC_LIBRARY, RTLD_NOW | RTLD_GLOBAL);
    ASSERT_NE(nullptr, handle);
    const std::string version = IODBCVersion(handle);
    EXPECT_FALSE(version.empty());
    EXPECT_EQ("iODBC|" + version + "|libiodbcinst.so.2|3", Describe(DMCharacteristics()));
}

TEST(DMDetection, IODBCWinsWhenBothAreGlobal)
{
    ASSERT_NE(nullptr, Load(UNIXODBC_LIBRARY, RTLD_NOW | RTLD_GLOBAL));
    ASSERT_NE(nullptr, Load(IODBC_LIBRARY, RTLD_NOW | RTLD_GLOBAL));
    EXPECT_EQ("iODBC", DMCharacteristics().m_dmName);
}

TEST(DMDetection, UnixODBCLoadedLocallyIsFoundFromTheDriversCaller)
{
    TempDirectory dir;
    InstallProbe(dir);
    ::setenv("ODBCINSTINI", "odbcinst.ini", 1);
    void* manager = Load(UNIXODBC_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, manager);
    ASSERT_EQ(nullptr, ::dlsym(RTLD_DEFAULT, "uodbc_get_stats")) << "symbols must stay local";
    // The probe also finds its own file, as the driver finds its directory.
    EXPECT_EQ("unixODBC|2.2.14 or 2.3.x branch|libodbcinst.so.2|1\n" QUARN_PROBE_DRIVER,
              DetectThroughDriverManager(manager, dir));
}

TEST(DMDetection, IODBCLoadedLocallyIsFoundFromTheDriversCaller)
{
    TempDirectory dir;
    InstallProbe(dir);
    ::setenv("ODBCINSTINI", (dir / "odbcinst.ini").c_str(), 1);
    void* manager = Load(IODBC_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, manager);
    ASSERT_EQ(nullptr, ::dlsym(RTLD_DEFAULT, "iodbc_version")) << "symbols must stay local";
    EXPECT_EQ("iODBC|" + IODBCVersion(manager) + "|libiodbcinst.so.2|3\n" QUARN_PROBE_DRIVER,
              DetectThroughDriverManager(manager, dir));
}

TEST(DMDetection, LocallyLoadedManagerOffTheStackIsFoundAmongTheLoadedImages)
{
    ASSERT_NE(nullptr, Load(UNIXODBC_LIBRARY, RTLD_NOW | RTLD_LOCAL));
    EXPECT_EQ("unixODBC|2.2.14 or 2.3.x branch|libodbcinst.so.2|1", Describe(DMCharacteristics()));
}

TEST(DMDetection, CheckLibraryOfAFileThatIsNoDriverManager)
{
    EXPECT_TRUE(DMCharacteristics::CheckLibrary("libodbcinst.so.2", RTLD_LAZY | RTLD_LOCAL).IsNull());
    EXPECT_TRUE(DMCharacteristics::CheckLibrary("/no/such/libodbc.so", RTLD_LAZY).IsNull());
}

// Frames are examined one by one: a frame outside any ODBC-looking library is skipped, and
// consecutive frames inside one such library open it only once.
TEST(DMDetection, CheckAddressOpensEachLibraryOnce)
{
#ifndef QUARN_FAKE_ODBC_LIBRARY
    GTEST_SKIP() << "no stand-in ODBC library in this build";
#else
    TempDirectory dir;
    const std::string tracePath = dir / "dm.trc";
    ::setenv("TR4CE", ("3:" + tracePath).c_str(), 1);
    _quarn_trace_check();

    void* fake = Load(QUARN_FAKE_ODBC_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, fake);
    void* first = ::dlsym(fake, "quarn_fake_odbc_first");
    void* second = ::dlsym(fake, "quarn_fake_odbc_second");
    ASSERT_NE(nullptr, first);
    ASSERT_NE(nullptr, second);

    DMCharacteristics::SearchState state;
    EXPECT_FALSE(DMCharacteristics::CheckAddress(reinterpret_cast<void*>(&Describe), 0, &state));
    EXPECT_EQ("", state.m_lastPath) << "the test program is no ODBC library";
    EXPECT_FALSE(DMCharacteristics::CheckAddress(first, 1, &state));
    EXPECT_FALSE(DMCharacteristics::CheckAddress(second, 2, &state));
    EXPECT_EQ(QUARN_FAKE_ODBC_LIBRARY, state.m_lastPath);
    EXPECT_TRUE(state.m_result.IsNull());

    void* manager = Load(UNIXODBC_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, manager);
    EXPECT_TRUE(DMCharacteristics::CheckAddress(::dlsym(manager, "uodbc_get_stats"), 3, &state));
    ASSERT_FALSE(state.m_result.IsNull());
    EXPECT_EQ("unixODBC", state.m_result->m_name);

    std::fflush(nullptr);
    const std::string trace = ReadBytes(tracePath);
    ::unsetenv("TR4CE");
    _quarn_trace_check();
    std::size_t fakeChecks = 0;
    const std::string checked = std::string("Checking library: ") + QUARN_FAKE_ODBC_LIBRARY;
    for (std::size_t at = trace.find(checked); std::string::npos != at;
         at = trace.find(checked, at + 1))
    {
        ++fakeChecks;
    }
    EXPECT_EQ(1u, fakeChecks) << trace;
#endif
}

// The lookups beside the library, made by a module that holds the driver-support code and is
// loaded from a temporary directory: the identity file and the configuration file are found
// next to that module, wherever the test program lies.
#include "DriverIDWriter.h"
#include "TempDirectory.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

namespace {

typedef int (*Lookup)(const char*, char*, std::size_t);
typedef void (*SetProductInfo)(const char*, const char*, const char*);

const char* const DID_FILE_NAME = "beside.did";
const char* const NOT_FOUND = "<NULL>";

std::string RealPath(const std::string& in_path)
{
    char* resolved = ::realpath(in_path.c_str(), nullptr);
    const std::string path = (nullptr == resolved) ? in_path : resolved;
    std::free(resolved);
    return path;
}

// Copies the module into a fresh directory and loads it from there.
class ModuleBeside : public ::testing::Test {
protected:
    void SetUp() override
    {
        // No file of the home directory may answer.
        ::setenv("HOME", m_directory.Path().c_str(), 1);
        ::unsetenv("QUARNQUARNINI");
        m_loadPath = m_directory / "librazivbeside.so";
        std::ifstream in(QUARN_BESIDE_MODULE, std::ios::binary);
        std::ofstream out(m_loadPath, std::ios::binary);
        out << in.rdbuf();
    }

    void TearDown() override
    {
        if (nullptr != m_module)
            ::dlclose(m_module);
    }

    // Loaded at the first entry asked for, by m_loadPath.
    template <typename F>
    F Entry(const char* in_name)
    {
        if (nullptr == m_module)
            m_module = ::dlopen(m_loadPath.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (nullptr == m_module)
            throw std::runtime_error(std::string("cannot load the module: ") + ::dlerror());
        F entry = reinterpret_cast<F>(::dlsym(m_module, in_name));
        if (nullptr == entry)
            throw std::runtime_error(std::string("the module lacks ") + in_name);
        return entry;
    }

    void Register(const char* in_envPostfix = nullptr, const char* in_configSuffix = nullptr)
    {
        Entry<SetProductInfo>("BesideSetProductInfo")(DID_FILE_NAME, in_envPostfix,
                                                      in_configSuffix);
    }

    std::string Ask(const char* in_entry, const char* in_key = "")
    {
        char text[4096];
        return Entry<Lookup>(in_entry)(in_key, text, sizeof(text)) ? text : NOT_FOUND;
    }

    QuarnTest::TempDirectory m_directory;
    std::string m_loadPath;
    void* m_module = nullptr;
};

TEST_F(ModuleBeside, IdentityFileIsReadFromTheModulesDirectory)
{
    QuarnTest::WriteDriverIDFile(m_directory / DID_FILE_NAME,
                                 "<driver-id><vendor-name>Quirin Tools</vendor-name>"
                                 "<Custom>from the file</Custom></driver-id>");
    Register();
    EXPECT_EQ(m_directory.Path() + "/", Ask("BesideDirectoryPath"));
    EXPECT_EQ(m_directory / DID_FILE_NAME, Ask("BesideDIDFilePath"));
    EXPECT_EQ("Quirin Tools", Ask("BesideVendorName"));
    EXPECT_EQ("from the file", Ask("BesideReadSetting", "Custom"));
    EXPECT_EQ(NOT_FOUND, Ask("BesideReadSetting", "Other"));
}

TEST_F(ModuleBeside, WithoutAnIdentityFileTheDefaultsApply)
{
    Register();
    EXPECT_EQ("Quarn", Ask("BesideVendorName"));
    EXPECT_EQ(NOT_FOUND, Ask("BesideReadSetting", "Custom"));
}

// The configuration file beside the module is read, and the branded variable is left as it
// was: the application's children inherit nothing from the driver.
TEST_F(ModuleBeside, ConfigurationBesideTheModuleIsReadWithoutTheVariable)
{
    QuarnTest::WriteFile(m_directory / "quarn.ini", "[Driver]\nWideKey=beside\n");
    Register("QUARNINI", ".ini");
    EXPECT_EQ(nullptr, std::getenv("QUARNQUARNINI"));
    EXPECT_EQ("beside", Ask("BesideDriverConfiguration", "WideKey"));
}

// Named through a link in another folder, as packages and operators name drivers: the files
// beside the library file itself are found too, after those beside the link.
TEST_F(ModuleBeside, ThroughALinkTheLibraryFilesFolderServesToo)
{
    QuarnTest::TempDirectory links;
    m_loadPath = links / "librazivbeside.so";
    ASSERT_EQ(0, ::symlink((m_directory / "librazivbeside.so").c_str(), m_loadPath.c_str()));
    QuarnTest::WriteFile(m_directory / "quarn.ini", "[Driver]\nWideKey=beside the file\n");
    Register("QUARNINI", ".ini");
    EXPECT_EQ(links.Path() + "/", Ask("BesideDirectoryPath"));
    EXPECT_EQ(links.Path() + "/;" + RealPath(m_directory.Path()) + "/",
              Ask("BesideDirectoryPaths"));
    EXPECT_EQ("beside the file", Ask("BesideDriverConfiguration", "WideKey"));
    EXPECT_EQ("beside the file", Ask("BesideSettingsFileValue", "WideKey"));
}

// A link above the library's own name leads to the same folder: one place, as named.
TEST_F(ModuleBeside, ALinkedFolderIsOnePlace)
{
    QuarnTest::TempDirectory links;
    const std::string folder = links / "folder";
    ASSERT_EQ(0, ::symlink(m_directory.Path().c_str(), folder.c_str()));
    m_loadPath = folder + "/librazivbeside.so";
    Register();
    EXPECT_EQ(folder + "/", Ask("BesideDirectoryPaths"));
}

} // namespace

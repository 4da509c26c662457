// The lookups beside the library, made by a module that holds the driver-support code and is
// loaded from a temporary directory: the identity file and the configuration file are found
// next to that module, wherever the test program lies.
#include "DriverIDWriter.h"
#include "TempDirectory.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

typedef int (*Lookup)(const char*, char*, std::size_t);
typedef void (*SetProductInfo)(const char*, const char*, const char*);

const char* const DID_FILE_NAME = "beside.did";
const char* const NOT_FOUND = "<NULL>";

// Copies the module into a fresh directory and loads it from there.
class ModuleBeside : public ::testing::Test {
protected:
    void SetUp() override
    {
        // No file of the home directory may answer.
        ::setenv("HOME", m_directory.Path().c_str(), 1);
        ::unsetenv("QUARNQUARNINI");
        const std::string copy = m_directory / "librazivbeside.so";
        {
            std::ifstream in(QUARN_BESIDE_MODULE, std::ios::binary);
            std::ofstream out(copy, std::ios::binary);
            out << in.rdbuf();
        }
        m_module = ::dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(nullptr, m_module) << ::dlerror();
    }

    void TearDown() override
    {
        if (nullptr != m_module)
            ::dlclose(m_module);
    }

    template <typename F>
    F Entry(const char* in_name)
    {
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

// The branded variable, when nobody set it, is pointed at the configuration file beside the
// module, and the driver-wide configuration is read from there.
TEST_F(ModuleBeside, ConfigurationBesideTheModuleIsFoundThroughTheVariable)
{
    QuarnTest::WriteFile(m_directory / "quarn.ini", "[Driver]\nWideKey=beside\n");
    Register("QUARNINI", ".ini");
    const char* variable = std::getenv("QUARNQUARNINI");
    ASSERT_NE(nullptr, variable);
    EXPECT_EQ(0, std::string(variable).find(m_directory.Path())) << variable;
    EXPECT_EQ("quarn.ini", std::string(variable).substr(std::string(variable).rfind('/') + 1));
    EXPECT_EQ("beside", Ask("BesideDriverConfiguration", "WideKey"));
}

TEST_F(ModuleBeside, ConfigurationBesideTheModuleYieldsToTheVariableAndNeedsTheFile)
{
    // Without the file nothing changes.
    Register("QUARNINI", ".ini");
    EXPECT_EQ(nullptr, std::getenv("QUARNQUARNINI"));

    // A variable already set wins over the file; an empty one does not.
    QuarnTest::WriteFile(m_directory / "quarn.ini", "[Driver]\nWideKey=beside\n");
    ::setenv("QUARNQUARNINI", "/elsewhere/quarn.ini", 1);
    Register("QUARNINI", ".ini");
    EXPECT_STREQ("/elsewhere/quarn.ini", std::getenv("QUARNQUARNINI"));
    ::setenv("QUARNQUARNINI", "", 1);
    Register("QUARNINI", ".ini");
    EXPECT_EQ(0, std::string(std::getenv("QUARNQUARNINI")).find(m_directory.Path()));

    // Only both names together place the file.
    ::unsetenv("QUARNQUARNINI");
    Register("QUARNINI", nullptr);
    EXPECT_EQ(nullptr, std::getenv("QUARNQUARNINI"));
}

} // namespace

// Registers product information whose identity file lies beside the code under test (this
// test's executable), written for the one test process and removed afterwards.
#ifndef QUARN_TESTS_DRIVERSUPPORT_IDENTITYBESIDELIBRARY_H
#define QUARN_TESTS_DRIVERSUPPORT_IDENTITYBESIDELIBRARY_H

#include "DriverIDWriter.h"

#include "DriverSupport/DSDirectoryUtils.h"
#include "DriverSupport/DSProductHelper.h"

#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>

namespace QuarnTest {

class IdentityBesideLibrary {
public:
    // in_document null: no file is written, so the lookups find none.
    explicit IdentityBesideLibrary(const char* in_document,
                                   const char* in_driverName = "Radado Raziv ODBC Driver")
        : m_fileName("ds-test-" + std::to_string(::getpid()) + ".did")
    {
        const Quarn::Support::quarn_wstring& directory =
            Quarn::DriverSupport::DSDirectoryUtils::GetDirectoryPath();
        if (directory.IsNull())
            throw std::runtime_error("the loader does not say where the code lies");
        m_path = directory.GetAsUTF8() + m_fileName;
        if (nullptr != in_document)
            WriteDriverIDFile(m_path, in_document);
        Quarn::DriverSupport::DSProductHelper::SetProductInfo(
            Quarn::Support::quarn_wstring(m_fileName), Quarn::Support::quarn_wstring(in_driverName),
            Quarn::Support::quarn_wstring("1.2.3"), "Raziv ODBC", nullptr, nullptr,
            Quarn::Support::quarn_wstring("Quarn"));
    }

    ~IdentityBesideLibrary() { std::remove(m_path.c_str()); }

    IdentityBesideLibrary(const IdentityBesideLibrary&) = delete;
    IdentityBesideLibrary& operator=(const IdentityBesideLibrary&) = delete;

private:
    std::string m_fileName;
    std::string m_path;
};

}  // namespace QuarnTest

#endif

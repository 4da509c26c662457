// A stand-in ODBC driver for the detection tests: the driver manager loads it and allocates an
// environment, and from inside that call it detects the driver manager, as the real driver does,
// and writes what it found, and where it lies, to the file named by QUARN_PROBE_OUT. Every call then fails, which
// ends the connection attempt.
#include "Support/DMCharacteristics.h"
#include "Support/DirectoryUtil.h"

#include <cstdio>
#include <cstdlib>

namespace {

const short PROBE_SQL_ERROR = -1;
const short PROBE_SQL_HANDLE_ENV = 1;

void Report()
{
    const Quarn::Support::DMCharacteristics dm;
    const char* path = std::getenv("QUARN_PROBE_OUT");
    if (nullptr == path)
        return;
    if (std::FILE* out = std::fopen(path, "w"))
    {
        std::fprintf(out, "%s|%s|%s|%d\n%s", dm.m_dmName.c_str(), dm.m_dmVersion.c_str(),
                     dm.m_odbcInstLibs.empty() ? "" : dm.m_odbcInstLibs[0].c_str(),
                     static_cast<int>(dm.m_dmEncoding),
                     Quarn::Support::DirectoryUtil::GetBinaryPath().GetAsUTF8().c_str());
        std::fclose(out);
    }
}

} // namespace

#define PROBE_EXPORT extern "C" __attribute__((visibility("default")))

PROBE_EXPORT short SQLAllocHandle(short in_type, void*, void** out_handle)
{
    if (nullptr != out_handle)
        *out_handle = nullptr;
    if (PROBE_SQL_HANDLE_ENV == in_type)
        Report();
    return PROBE_SQL_ERROR;
}

PROBE_EXPORT short SQLAllocEnv(void** out_handle)
{
    return SQLAllocHandle(PROBE_SQL_HANDLE_ENV, nullptr, out_handle);
}

PROBE_EXPORT short SQLConnect(void*, unsigned char*, short, unsigned char*, short,
                              unsigned char*, short)
{
    return PROBE_SQL_ERROR;
}

PROBE_EXPORT short SQLDriverConnect(void*, void*, unsigned char*, short, unsigned char*, short,
                                    short*, unsigned short)
{
    return PROBE_SQL_ERROR;
}

PROBE_EXPORT short SQLFreeHandle(short, void*)
{
    return 0;
}

// The answers of SQLGetFunctions: which ODBC functions the driver supports, the same on every
// connection.
#ifndef QUARN_ODBC_ODBCFUNCTIONSHELPER_H
#define QUARN_ODBC_ODBCFUNCTIONSHELPER_H

#include <cstdint>

namespace Quarn {
namespace ODBC {

class ODBCFunctionsHelper {
public:
    ODBCFunctionsHelper() = delete;

    // Each refuses a null output with HY009 "InvalidArgumentValue", writing nothing.

    // 100 entries, SQL_TRUE or SQL_FALSE by function id (SQL_API_ALL_FUNCTIONS).
    static void GetFunctionsODBC2(std::uint16_t* out_supported);

    // 250 words, bit (id mod 16) of word (id / 16) set for a supported id
    // (SQL_API_ODBC3_ALL_FUNCTIONS).
    static void GetFunctionsODBC3(std::uint16_t* out_supported);

    // One id; in_odbcVersion is the environment's SQL_ATTR_ODBC_VERSION.
    static void FunctionIsSupported(std::uint16_t in_functionId, std::uint16_t* out_supported,
                                    std::int32_t in_odbcVersion);
};

}
}

#endif

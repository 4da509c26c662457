// Turns the parameter-set number a DSI executor reports into the application's row, so that
// records posted while several parameter sets execute name the application's row.
#ifndef QUARN_ODBC_IPARAMETERSETMAPPER_H
#define QUARN_ODBC_IPARAMETERSETMAPPER_H

#include <cstdint>

namespace Quarn {
namespace ODBC {

class IParameterSetMapper {
public:
    virtual ~IParameterSetMapper() {}

    virtual std::int64_t
    MapDSIIParameterSetToApplicationParameterSet(std::int64_t in_row) const = 0;
};

}
}

#endif

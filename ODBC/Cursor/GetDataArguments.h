// SQLGetData's arguments after the handle, in the order of its signature: one record from the
// export to the cursor, so that no layer copies them again.
#ifndef QUARN_ODBC_GETDATAARGUMENTS_H
#define QUARN_ODBC_GETDATAARGUMENTS_H

#include <cstdint>

namespace Quarn {
namespace ODBC {

struct GetDataArguments {
    std::uint16_t m_columnNumber;
    std::int16_t m_targetType;
    void* m_targetValue;
    std::int64_t m_bufferLength;
    // Length and indicator at once; may be null.
    std::int64_t* m_strLenOrInd;
};

}
}

#endif

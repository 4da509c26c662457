// Integer values read out of an AttributeData whatever its width, for the attribute stores and
// the handles above them alike.
#ifndef QUARN_ODBC_ATTRIBUTEDATAREADER_H
#define QUARN_ODBC_ATTRIBUTEDATAREADER_H

#include <cstdint>

namespace Quarn {
namespace Support {
class AttributeData;
}
namespace ODBC {
namespace AttributeDataReader {

// An integer value of any width; false for a missing or non-integer value.
bool ReadUnsigned(const Support::AttributeData* in_value, std::uint64_t& out_value);

// The same narrowed to 32 bits; 0 for none.
std::uint32_t ReadUInt32(const Support::AttributeData* in_value);

}
}
}

#endif

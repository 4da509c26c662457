// The SQL values of fixed size, stored inside the object: integers, floating point numbers and
// the value holders of exact numerics, dates, times, intervals and GUIDs.
#ifndef QUARN_SUPPORT_TYPEDDATAWRAPPER_SQLFIXEDLENGTHTYPE_H
#define QUARN_SUPPORT_TYPEDDATAWRAPPER_SQLFIXEDLENGTHTYPE_H

#include "Support/TypedDataWrapper/SqlData.h"

namespace Quarn {
namespace Support {

/// The length is the size of the stored value and never changes.
class SqlFixedLengthTypeBase : public SqlData {
protected:
    SqlFixedLengthTypeBase(std::uint32_t in_length, SqlTypeMetadata* in_metadata)
        : SqlData(in_metadata, in_length)
    {
    }
};

/// One value of type T, zero for the arithmetic types and the holder's default otherwise.
template <typename T>
class SqlFixedLengthType : public SqlFixedLengthTypeBase {
public:
    explicit SqlFixedLengthType(SqlTypeMetadata* in_metadata)
        : SqlFixedLengthTypeBase(sizeof(T), in_metadata),
          m_value()
    {
    }

    unsigned char* GetBuffer() override { return reinterpret_cast<unsigned char*>(&m_value); }

private:
    T m_value;
};

}
}

#endif

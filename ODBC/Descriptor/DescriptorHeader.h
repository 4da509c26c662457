// The header fields of a descriptor. Pointers are stored as given, never dereferenced.
#ifndef QUARN_ODBC_DESCRIPTORHEADER_H
#define QUARN_ODBC_DESCRIPTORHEADER_H

#include <cstdint>

namespace Quarn {
namespace ODBC {

class DescriptorHeader {
public:
    DescriptorHeader();

    // 64-bit fields are read from and written to 64-bit values, pointer fields as the pointer
    // itself; an unsupported field throws.
    void SetField(std::int16_t in_field, void* in_value);
    void GetField(std::int16_t in_field, void* out_value, std::int32_t* out_length) const;

    std::int16_t m_allocType;
    void* m_arrayStatusPtr;
    std::int16_t m_count;
    std::uint64_t m_arraySize;
    void* m_bindOffsetPtr;
    std::uint64_t m_bindType;
    void* m_rowsProcessedPtr;
};

}
}

#endif

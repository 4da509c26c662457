// What the four descriptor kinds share about fields: each field's value kind, the names used in
// logs, the type and code rules of SQL_DESC_TYPE, and the writing of string fields.
#ifndef QUARN_ODBC_DESCRIPTORHELPER_H
#define QUARN_ODBC_DESCRIPTORHELPER_H

#include "Support/AttributeData.h"
#include "Support/quarn_wstring.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace Quarn {
namespace Support {
class ErrorException;
class IWarningListener;
class SqlDataTypeUtilities;
class SqlTypeMetadata;
}
namespace ODBC {

// The kind of value a descriptor field carries.
enum DescFieldType : std::uint8_t
{
    DESC_FIELD_POINTER = 0,
    DESC_FIELD_STRING = 1,
    DESC_FIELD_INT16 = 2,
    DESC_FIELD_UINT16 = 3,
    DESC_FIELD_INT32 = 4,
    DESC_FIELD_UINT32 = 5,
    DESC_FIELD_LEN = 6,
    DESC_FIELD_ULEN = 7
};

// The system's own record fields beside the ODBC ones.
const std::int16_t DESC_FIELD_DATA_SOURCE_TYPE = 16385;
const std::int16_t DESC_FIELD_ENCODING = 16386;
const std::int16_t DESC_FIELD_DATA_TYPE_VERSION = 16387;

// The buffer-length markers internal copies pass.
const std::int32_t DESC_IS_POINTER = -4;
const std::int32_t DESC_IS_UINTEGER = -5;
const std::int32_t DESC_IS_INTEGER = -6;
const std::int32_t DESC_IS_SMALLINT = -8;

class DescriptorHelper {
public:
    DescriptorHelper() = delete;

    // Ids outside the standard table take their kind from the type utilities' custom hook.
    static DescFieldType GetFieldType(std::int16_t in_field,
                                      Support::SqlDataTypeUtilities& in_utilities);

    // Throws HY091 "InvalidDescFieldIdent" for a type no field can have.
    static DescFieldType MapToDescFieldType(Support::AttributeType in_type);

    static bool IsStringField(std::int16_t in_field);

    // The log name of a field, or "Unknown FieldIdentifier".
    static const char* GetFieldName(std::int16_t in_field);

    static bool IsDatetimeCode(std::int16_t in_code) { return (1 <= in_code) && (in_code <= 3); }
    static bool IsIntervalCode(std::int16_t in_code) { return (1 <= in_code) && (in_code <= 13); }

    // Throw HY021 for a code outside the family.
    static std::int16_t GetConciseTypeForDatetimeSubcode(std::int16_t in_code);
    static std::int16_t GetConciseTypeForIntervalSubcode(std::int16_t in_code);

    static std::int16_t GetDescTypeFromConciseType(std::int16_t in_concise);
    static std::int16_t GetIntervalCodeFromConciseType(std::int16_t in_concise);

    // The datetime types as an application of that ODBC version (2, 3 or 380) knows them.
    static std::int16_t AdaptConciseTypeWithOdbcVersion(std::int16_t in_concise,
                                                        std::uint32_t in_odbcVersion);

    // Writes a string field into a wide buffer of in_bufferLength bytes; a value that does not
    // fit is cut and 01004 posted to the listener. The full length is stored in characters or
    // bytes as asked.
    static void ExtractStringData(Support::IWarningListener* in_listener,
                                  const Support::quarn_wstring& in_value,
                                  std::int32_t in_bufferLength, void* out_value,
                                  std::int32_t* out_length, bool in_lengthsInChars);

    // A length bound for a 16-bit field: saturates instead of wrapping.
    static std::int16_t SaturateToInt16(std::uint64_t in_value);

    // SQL_DESC_PRECISION of an implementation record: the type's own precision for numbers,
    // datetimes and intervals, else its size (saturated, never wrapped into a small value).
    static std::int16_t GetPrecisionField(const Support::SqlTypeMetadata& in_metadata,
                                          std::uint64_t in_size);

    // The error of a field a descriptor does not have (HY091), which copies skip.
    static bool IsFieldIdentError(const Support::ErrorException& in_error);

    // A field value read from, or written to, an unaligned application buffer; the write
    // stores the value's byte length when asked.
    template <typename T>
    static T ReadValue(const void* in_value)
    {
        T value;
        std::memcpy(&value, in_value, sizeof(value));
        return value;
    }
    template <typename T>
    static void WriteValue(T in_value, void* out_value, std::int32_t* out_length)
    {
        if (nullptr != out_value)
            std::memcpy(out_value, &in_value, sizeof(in_value));
        if (nullptr != out_length)
            *out_length = static_cast<std::int32_t>(sizeof(in_value));
    }

    // Empties slot in_record; when it was the highest counted one, drops the slots from it on
    // and lowers io_count to the highest record left. Slot 0 always stays.
    template <typename Record>
    static void DropSlot(std::vector<std::unique_ptr<Record>>& io_records, std::uint16_t in_record,
                         std::int16_t& io_count)
    {
        if (in_record < io_records.size())
            io_records[in_record].reset();
        if ((0 == in_record) || (in_record != static_cast<std::uint16_t>(io_count)))
            return;
        if (io_records.size() > in_record)
            io_records.resize(in_record);
        io_count = 0;
        for (std::size_t i = io_records.size(); i > 1; --i)
        {
            if (io_records[i - 1])
            {
                io_count = static_cast<std::int16_t>(i - 1);
                break;
            }
        }
    }
};

}
}

#endif

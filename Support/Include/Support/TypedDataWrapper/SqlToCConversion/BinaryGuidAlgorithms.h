// Binary and GUID sources, and every value into a binary buffer.
#ifndef QUARN_SUPPORT_TYPEDDATAWRAPPER_SQLTOCCONVERSION_BINARYGUIDALGORITHMS_H
#define QUARN_SUPPORT_TYPEDDATAWRAPPER_SQLTOCCONVERSION_BINARYGUIDALGORITHMS_H

#include "Support/TypedDataWrapper/BinaryTypesConversion.h"
#include "Support/TypedDataWrapper/SqlToCConversion/SqlToCFunctor.h"
#include "Support/TypedDataWrapper/SqlToCConversion/SqlToCOutput.h"
#include "Support/TypedDataWrapper/StringTypesConversion.h"
#include "Support/TypedDataWrapper/TDWGuid.h"

#include <cstring>

namespace Quarn {
namespace Support {

/// The bytes of the value holder of a fixed-size SQL type, as a binary buffer receives them.
constexpr std::int64_t SqlValueImageSize(TDWType in_source)
{
    switch (in_source)
    {
    case TDW_SQL_BIT:
    case TDW_SQL_STINYINT:
    case TDW_SQL_UTINYINT:
        return 1;
    case TDW_SQL_SSMALLINT:
    case TDW_SQL_USMALLINT:
        return 2;
    case TDW_SQL_SINTEGER:
    case TDW_SQL_UINTEGER:
    case TDW_SQL_REAL:
        return 4;
    case TDW_SQL_SBIGINT:
    case TDW_SQL_UBIGINT:
    case TDW_SQL_FLOAT:
    case TDW_SQL_DOUBLE:
        return 8;
    case TDW_SQL_NUMERIC:
    case TDW_SQL_DECIMAL:
        return 68;
    case TDW_SQL_TYPE_DATE:
        return 6;
    case TDW_SQL_TYPE_TIME:
        return 10;
    case TDW_SQL_TYPE_TIMESTAMP:
        return 16;
    case TDW_SQL_INTERVAL_DAY:
    case TDW_SQL_INTERVAL_HOUR:
    case TDW_SQL_INTERVAL_MINUTE:
    case TDW_SQL_INTERVAL_MONTH:
    case TDW_SQL_INTERVAL_YEAR:
        return 8;
    case TDW_SQL_INTERVAL_DAY_TO_HOUR:
    case TDW_SQL_INTERVAL_HOUR_TO_MINUTE:
    case TDW_SQL_INTERVAL_SECOND:
    case TDW_SQL_INTERVAL_YEAR_TO_MONTH:
        return 12;
    case TDW_SQL_INTERVAL_DAY_TO_MINUTE:
    case TDW_SQL_INTERVAL_MINUTE_TO_SECOND:
        return 16;
    case TDW_SQL_INTERVAL_HOUR_TO_SECOND:
        return 20;
    case TDW_SQL_INTERVAL_DAY_TO_SECOND:
        return 24;
    case TDW_SQL_GUID:
        return 20;
    default:
        return 0;
    }
}

/// Functors whose only field is the capacity, which they hand on as the target length.
class SqlToCCapacityField {
public:
    explicit SqlToCCapacityField(const SqlToCBuildContext& in_context)
        : m_capacity(in_context.capacity)
    {
    }

protected:
    std::int64_t m_capacity;
};

/// Functors that write text in the driver manager's encoding into a wide buffer.
class SqlToCDriverManagerText : public SqlToCCapacityField {
public:
    explicit SqlToCDriverManagerText(const SqlToCBuildContext& in_context)
        : SqlToCCapacityField(in_context),
          m_encoding(in_context.driverManagerEncoding)
    {
    }

protected:
    EncodingType m_encoding;
};

/// Character or binary bytes copied as stored.
template <TDWType S, TDWType T>
class SqlToCAlgorithmImpl<SqlToCAlgorithm::BYTES_TO_BINARY, S, T> : public SqlToCCapacityField {
public:
    using SqlToCCapacityField::SqlToCCapacityField;
    void operator()(const void* in_source, std::int64_t in_sourceLength, void* in_target,
                    std::int64_t& io_length, IConversionListener& in_listener)
    {
        io_length = m_capacity;
        VariableTypesConversion::ConvertSqlToCIdent(in_source, in_sourceLength, in_target,
                                                    io_length, in_listener);
    }
};

template <TDWType S, TDWType T>
class SqlToCAlgorithmImpl<SqlToCAlgorithm::BINARY_TO_CHAR, S, T> : public SqlToCCapacityField {
public:
    using SqlToCCapacityField::SqlToCCapacityField;
    void operator()(const void* in_source, std::int64_t in_sourceLength, void* in_target,
                    std::int64_t& io_length, IConversionListener& in_listener)
    {
        io_length = m_capacity;
        BinaryTypesConversion::ConvertToChar(in_source, in_sourceLength, in_target, io_length,
                                             in_listener);
    }
};

template <TDWType S, TDWType T>
class SqlToCAlgorithmImpl<SqlToCAlgorithm::BINARY_TO_WCHAR, S, T> : public SqlToCDriverManagerText {
public:
    using SqlToCDriverManagerText::SqlToCDriverManagerText;
    void operator()(const void* in_source, std::int64_t in_sourceLength, void* in_target,
                    std::int64_t& io_length, IConversionListener& in_listener)
    {
        io_length = m_capacity;
        BinaryTypesConversion::ConvertToWChar(in_source, in_sourceLength, in_target, io_length,
                                              m_encoding, in_listener);
    }
};

template <TDWType S, TDWType T>
class SqlToCAlgorithmImpl<SqlToCAlgorithm::GUID_TO_CHAR, S, T> : public SqlToCCapacityField {
public:
    using SqlToCCapacityField::SqlToCCapacityField;
    void operator()(const void* in_source, std::int64_t, void* in_target, std::int64_t& io_length,
                    IConversionListener& in_listener)
    {
        io_length = m_capacity;
        GuidTypesConversion::ConvertGuidToChar(in_source, in_target, io_length, in_listener);
    }
};

template <TDWType S, TDWType T>
class SqlToCAlgorithmImpl<SqlToCAlgorithm::GUID_TO_WCHAR, S, T> : public SqlToCDriverManagerText {
public:
    using SqlToCDriverManagerText::SqlToCDriverManagerText;
    void operator()(const void* in_source, std::int64_t in_sourceLength, void* in_target,
                    std::int64_t& io_length, IConversionListener& in_listener)
    {
        io_length = m_capacity;
        GuidTypesConversion::ConvertGuidToWChar(in_source, in_sourceLength, in_target, io_length,
                                                m_encoding, in_listener);
    }
};

/// SQLGUID is of fixed size: the structure is written whole whatever length was bound.
template <TDWType S, TDWType T>
class SqlToCAlgorithmImpl<SqlToCAlgorithm::GUID_TO_GUID, S, T> {
public:
    explicit SqlToCAlgorithmImpl(const SqlToCBuildContext&) {}
    void operator()(const void* in_source, std::int64_t, void* in_target, std::int64_t& io_length,
                    IConversionListener&)
    {
        io_length = 16;
        if (nullptr != in_target)
            StringTypesConversion::WriteSqlGuid(*static_cast<const TDWGuid*>(in_source), in_target);
    }
};

/// The bytes of a fixed-size value as the driver holds it; never cut.
template <TDWType S, TDWType T>
class SqlToCAlgorithmImpl<SqlToCAlgorithm::IMAGE_TO_BINARY, S, T> : public SqlToCCapacityField {
public:
    using SqlToCCapacityField::SqlToCCapacityField;
    void operator()(const void* in_source, std::int64_t, void* in_target, std::int64_t& io_length,
                    IConversionListener& in_listener)
    {
        constexpr std::int64_t SIZE = SqlValueImageSize(S);
        static_assert(SIZE > 0, "a fixed-size source");
        io_length = m_capacity;
        if (m_capacity < SIZE)
        {
            if (TDW_SQL_BIT == S)
                io_length = SIZE;
            in_listener.Post(*ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_UNSPECIFIED));
            return;
        }
        io_length = SIZE;
        if (nullptr == in_target)
            return;
        if constexpr (TDW_SQL_TYPE_TIME == S)
        {
            // Hour, minute, second, then the fraction, without the holder's padding.
            const unsigned char* source = static_cast<const unsigned char*>(in_source);
            std::memcpy(in_target, source, 6);
            std::memcpy(static_cast<unsigned char*>(in_target) + 6, source + 8, 4);
        }
        else
        {
            std::memcpy(in_target, in_source, SIZE);
        }
    }
};

}
}

#endif

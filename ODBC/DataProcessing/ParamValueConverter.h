// Converts one application input value (an APD record's C data positioned on a parameter set,
// with its length and indicator) into the SqlData of a parameter source, keeping one C-to-SQL
// converter per parameter for the whole execution.
#ifndef QUARN_ODBC_PARAMVALUECONVERTER_H
#define QUARN_ODBC_PARAMVALUECONVERTER_H

#include "Support/AutoPtr.h"
#include "Support/TypedDataWrapper/ICToSqlConverter.h"

#include <cstdint>
#include <vector>

namespace Quarn {
namespace Support {
class IWarningListener;
class SqlCData;
class SqlConverterFactory;
class SqlData;
class TypeConversionInfo;
}
namespace ODBC {

class DataParamSource;

class ParamValueConverter {
public:
    // in_listener: the statement's diagnostics; the factory and the conversion table are the
    // connection's. All borrowed.
    ParamValueConverter(Support::IWarningListener* in_listener,
                        Support::SqlConverterFactory& in_converterFactory,
                        Support::TypeConversionInfo& in_typeConversionInfo);

    // Takes over io_other's converters, leaving it with none.
    explicit ParamValueConverter(ParamValueConverter& io_other);

    ~ParamValueConverter();

    ParamValueConverter(const ParamValueConverter&) = delete;
    ParamValueConverter& operator=(const ParamValueConverter&) = delete;

    // in_octetLength and in_indicator point at the set's SQL_DESC_OCTET_LENGTH_PTR and
    // SQL_DESC_INDICATOR_PTR values (each may be null). True when the source now holds the
    // value, NULL or the mark to take its default; false for a value sent at execution.
    bool ConvertInputParamValue(const std::int64_t* in_octetLength,
                                const std::int64_t* in_indicator, Support::SqlCData& io_cData,
                                std::int64_t in_paramSet, std::uint16_t in_param,
                                DataParamSource& io_source);

    // The octet length of character or binary data, or SQL_NTS for the caller to measure;
    // HY090 for a length that names no data.
    static std::int64_t GetLengthOfSourceData(const void* in_data, const std::int64_t* in_length,
                                              std::int64_t in_paramSet, std::uint16_t in_param);

    // HY009 for the set and parameter.
    [[noreturn]] static void ThrowInvalidUseOfNullPointerException(std::int64_t in_paramSet,
                                                                   std::uint16_t in_param);

    Support::ICToSqlConverter& GetConverter(std::uint16_t in_param, Support::SqlCData& in_cData,
                                            Support::SqlData& in_target);

    // A new execution starts: its bindings may have changed type.
    void Reset();

private:
    // The byte count of the source data after the length conventions are applied; a
    // SQL_C_DEFAULT io_cType becomes the target's default C type.
    std::int64_t MeasureSource(const unsigned char* in_source, std::int16_t& io_cType,
                               const std::int64_t* in_octetLength, Support::SqlCData& io_cData,
                               const Support::SqlData& in_target, std::int64_t in_paramSet,
                               std::uint16_t in_param);

    // Sizes a character or binary target for in_length source bytes.
    static void AllocateTargetBuffer(const Support::SqlCData& in_cData, std::int16_t in_cType,
                                     std::int64_t in_length, Support::SqlData& io_target);

    // Index: parameter number - 1; empty until first used.
    std::vector<Support::AutoPtr<Support::ICToSqlConverter>> m_converters;

    Support::IWarningListener* m_listener;
    Support::SqlConverterFactory* m_converterFactory;
    Support::TypeConversionInfo* m_typeConversionInfo;
};

}
}

#endif

// Where the converted chunks of a data-at-execution value go: to the DSI executor while the
// execution runs, or into the store of values collected before it runs.
#ifndef QUARN_ODBC_CONVERSIONTARGET_H
#define QUARN_ODBC_CONVERSIONTARGET_H

#include <cstdint>

namespace Quarn {
namespace DSI {
class IQueryExecutor;
}
namespace Support {
class SqlData;
}
namespace ODBC {

class DataParamSource;
class PreConvertedPushedParameterData;

// Names one data-at-execution value: a DSI parameter set and a parameter.
struct PushedParamCoord {
    std::uint64_t ParameterSet;
    std::uint16_t ParameterNumber;
};

class ConversionTarget {
public:
    virtual ~ConversionTarget() {}

    // One chunk; null: the parameter takes its default.
    virtual void Process(Support::SqlData* in_chunk) = 0;
};

// Hands each chunk to the DSI executor through the value's pushed source.
class PushingTarget : public ConversionTarget {
public:
    PushingTarget(DSI::IQueryExecutor& in_executor, DataParamSource& in_source,
                  std::uint64_t in_paramSet)
        : m_executor(in_executor),
          m_source(in_source),
          m_paramSet(in_paramSet)
    {
    }

    void Process(Support::SqlData* in_chunk) override;

private:
    DSI::IQueryExecutor& m_executor;
    DataParamSource& m_source;
    std::uint64_t m_paramSet;
};

// Keeps each value for the input iterator; in_joinToLast: the chunks continue the value
// stored last.
class StoreTarget : public ConversionTarget {
public:
    StoreTarget(PreConvertedPushedParameterData& in_store, std::uint16_t in_param,
                bool in_joinToLast)
        : m_store(in_store),
          m_param(in_param),
          m_joinToLast(in_joinToLast)
    {
    }

    void Process(Support::SqlData* in_chunk) override;

private:
    PreConvertedPushedParameterData& m_store;
    std::uint16_t m_param;
    bool m_joinToLast;
};

}
}

#endif

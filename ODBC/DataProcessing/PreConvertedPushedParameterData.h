// The data-at-execution values an execution collects before it runs, already converted to
// each parameter's SQL type, kept in application order until the input iterator reads them
// set by set.
#ifndef QUARN_ODBC_PRECONVERTEDPUSHEDPARAMETERDATA_H
#define QUARN_ODBC_PRECONVERTEDPUSHEDPARAMETERDATA_H

#include <cstdint>
#include <memory>
#include <vector>

namespace Quarn {
namespace Support {
class SqlData;
}
namespace ODBC {

// Takes no lock: the execution that owns it runs under the statement's.
class PreConvertedPushedParameterData {
public:
    explicit PreConvertedPushedParameterData(std::uint16_t in_numParams);

    ~PreConvertedPushedParameterData();

    PreConvertedPushedParameterData(const PreConvertedPushedParameterData&) = delete;
    PreConvertedPushedParameterData& operator=(const PreConvertedPushedParameterData&) = delete;

    // Keeps values for in_param from now on; in_isVariableLength: a binary or character SQL
    // type, whose entries each carry their own length.
    void AddParameter(std::uint16_t in_param, bool in_isVariableLength);

    bool HasPreConvertedValues(std::uint16_t in_param) const;

    // in_value null: the parameter takes its default.
    void AddConvertedValue(std::uint16_t in_param, const Support::SqlData* in_value);

    // A further piece of the value added last: its bytes are appended to it.
    void JoinToLastValue(std::uint16_t in_param, const Support::SqlData& in_piece);

    // Fills io_value with the next value; false when the parameter takes its default.
    bool GetNextConvertedValue(std::uint16_t in_param, Support::SqlData& io_value);

    // Steps over the next value, so that the next set reads its own.
    void SkipNextConvertedValue(std::uint16_t in_param);

private:
    struct Context;

    Context& ContextOf(std::uint16_t in_param) const;

    // Index: parameter number - 1; null for a parameter that keeps no values.
    std::vector<std::unique_ptr<Context>> m_contexts;
};

}
}

#endif

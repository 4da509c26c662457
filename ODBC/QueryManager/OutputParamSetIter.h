// Hands the DSI executor the output parameters of one non-ignored parameter set at a time and
// converts the values it left in them into the application's buffers when it moves on.
#ifndef QUARN_ODBC_OUTPUTPARAMSETITER_H
#define QUARN_ODBC_OUTPUTPARAMSETITER_H

#include "DSI/IParameterSet.h"
#include "DataProcessing/OutputDataConverter.h"
#include "Descriptor/ParameterSets.h"
#include "QueryManager/ParameterSet.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Quarn {
namespace ODBC {

class AppDescriptor;
class AppDescriptorRecord;
class ExecuteParamSource;
class IQueryManagerOwner;
class ParameterSetStatusSet;

// Runs on the statement's thread under the APD's and the IPD's locks.
class OutputParamSetIter : public DSI::IParameterSetIter {
public:
    // Ends bound to the statement's current APD. All borrowed.
    OutputParamSetIter(IQueryManagerOwner& in_statement, ParameterSetStatusSet& in_statusSet,
                       std::uint16_t in_numParams);

    ~OutputParamSetIter() override;

    OutputParamSetIter(const OutputParamSetIter&) = delete;
    OutputParamSetIter& operator=(const OutputParamSetIter&) = delete;

    // Delivers the outputs of the set it leaves, then moves to the next set.
    bool Next() override;
    DSI::IParameterSet* GetParameterSet() override { return &m_paramSet; }
    std::uint64_t GetParameterSetIndex() override { return m_paramSet.GetParameterSetIndex(); }
    std::uint64_t GetParameterSetCount() override { return m_iterator.GetNumParameterSets(); }
    bool IsEmpty() override { return m_paramSet.GetSources().empty(); }

    // The APD whose bindings receive the outputs; null drops them (between results).
    void UpdateAPD(AppDescriptor* in_apd);

private:
    struct Binding {
        ExecuteParamSource* m_source;
        AppDescriptorRecord* m_record;
    };

    void PushOutput();

    // Leaves the current set for the next.
    void MoveOn();

    // The parameter's converter aimed at in_value, made on first use.
    OutputDataConverter& ConverterFor(std::uint16_t in_param, Support::SqlData* in_value,
                                      std::int16_t in_cType, bool& out_isNew);

    IQueryManagerOwner& m_statement;
    AppDescriptor* m_apd;
    OutputParameterSet m_paramSet;
    ParameterSetStatusSet& m_statusSet;
    ParameterSets::Iterator m_iterator;
    bool m_isOnSet;
    std::vector<Binding> m_bindings;

    // Index: parameter number - 1; one kind per parameter (m_isMultipart says which).
    std::vector<std::unique_ptr<OutputDataConverter>> m_converters;
    std::vector<std::uint8_t> m_isMultipart;
};

}
}

#endif

/*
 * Carries output parameter values from the sources the DSI executor fills into the application's
 * buffers. Each call of Next first pushes the outputs of the set being left, then clears the
 * sources and steps to the following set, so the last set's values arrive only with the call that
 * returns false. UpdateAPD must have supplied an APD before Next runs; it pairs the sources with
 * their APD records, and PushOutput walks those pairs. Converters are made on first use and kept
 * per parameter until UpdateAPD runs again.
 */
#include "QueryManager/OutputParamSetIter.h"

#include "DSI/IConnection.h"
#include "DataProcessing/OutputDataMultipartStrategy.h"
#include "Descriptor/AppDescriptor.h"
#include "Descriptor/AppDescriptorRecord.h"
#include "Descriptor/DataParamSource.h"
#include "Descriptor/ImplParamDescriptor.h"
#include "ODBCDiagnostics/DiagManager.h"
#include "QueryManager/IQueryManagerOwner.h"
#include "QueryManager/ParameterSetStatusSet.h"
#include "Support/Exceptions/DiagState.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/QuarnAbort.h"
#include "Support/QuarnThrow.h"
#include "Support/TypedDataWrapper/SqlCData.h"
#include "Support/TypedDataWrapper/SqlCTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlData.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/TypedDataWrapper/TypeConversionInfo.h"

#include <sqlext.h>

namespace Quarn {
namespace ODBC {

OutputParamSetIter::OutputParamSetIter(IQueryManagerOwner& in_statement,
                                       ParameterSetStatusSet& in_statusSet,
                                       std::uint16_t in_numParams)
    : m_statement(in_statement),
      m_apd(nullptr),
      m_paramSet(*in_statement.GetIPD(), in_numParams),
      m_statusSet(in_statusSet),
      m_iterator(in_statusSet.GetParameterSets(), false),
      m_isOnSet(false)
{
    UpdateAPD(in_statement.GetAPD());
}

OutputParamSetIter::~OutputParamSetIter() {}

// Starts afresh for another APD: the converters were chosen by the old records' C types, and the
// bindings point into the old descriptor. Null leaves the iterator without bindings, and Next must
// not be called until an APD is given.
void OutputParamSetIter::UpdateAPD(AppDescriptor* in_apd)
{
    m_converters.clear();
    m_converters.resize(m_paramSet.GetTotalNumParams());
    m_isMultipart.assign(m_paramSet.GetTotalNumParams(), 0);
    m_apd = in_apd;
    m_bindings.clear();
    if (nullptr == in_apd)
        return;
    for (ExecuteParamSource* source : m_paramSet.GetSources())
    {
        const std::uint16_t param = source->GetParameterNumber();
        // Asked first because FindOrCreateRecord would add a missing record. A parameter without a
        // record gets no binding, so its output is not delivered.
        if (in_apd->DynamicHasRecord(param))
            m_bindings.push_back({source, &in_apd->FindOrCreateRecord(param)});
    }
}

bool OutputParamSetIter::Next()
{
    QUARN_ASSERT(nullptr != m_apd);
    // False on the first call, when no set has been executed yet and there is nothing to push.
    if (m_isOnSet)
    {
        try
        {
            const std::uint64_t set = m_iterator.GetApplicationParameterSet();
            // The bind type and offset are read anew for each set, and every record is positioned
            // before the first value is written.
            for (Binding& binding : m_bindings)
                binding.m_record->SetOffset(m_apd->GetBindType(), m_apd->GetBindOffset(), set);
            PushOutput();
        }
        catch (...)
        {
            // Must come before MoveOn, which advances the index that names the failed set.
            m_statusSet.SetStatus(m_paramSet.GetParameterSetIndex(), DSI::DSI_PARAMSET_ERROR);
            // Stepping on before the rethrow lets a later call continue with the following set
            // instead of pushing the failed one again.
            MoveOn();
            QUARN_RETHROW();
        }
    }
    MoveOn();
    return m_isOnSet;
}

void OutputParamSetIter::MoveOn()
{
    // The next set starts without outputs: a value the DSI leaves unwritten there is neither
    // the previous set's nor marked as requested.
    for (ExecuteParamSource* source : m_paramSet.GetSources())
    {
        source->ClearOutputRequested();
        source->GetSqlData()->SetNull(true);
    }
    // The index and the iterator advance together: the index counts the DSI's sets, while the
    // iterator yields the application's set number, which can be higher when sets are ignored.
    m_paramSet.SetParameterSetIndex(m_paramSet.GetParameterSetIndex() + 1);
    m_isOnSet = m_iterator.Next();
}

void OutputParamSetIter::PushOutput()
{
    const std::int64_t setIndex = static_cast<std::int64_t>(m_paramSet.GetParameterSetIndex());
    for (Binding& binding : m_bindings)
    {
        ExecuteParamSource& source = *binding.m_source;
        AppDescriptorRecord& record = *binding.m_record;
        const std::uint16_t param = source.GetParameterNumber();
        const std::int64_t* indicator = record.GetCurrentIndicator();
        if (nullptr == record.GetSqlCData().GetData())
        {
            // Without a data buffer the output is skipped if the indicator already holds
            // SQL_NULL_DATA; any other indicator, or none, is an error for this parameter.
            if ((nullptr == indicator) || (SQL_NULL_DATA != *indicator))
            {
                QUARN_THROW(Support::ErrorException(
                    Support::DIAG_INVALID_STR_OR_BUFFER_LENGTH, Support::ODBC_ERROR,
                    Support::quarn_wstring("InvalidStrOrBuffLen"), setIndex, param));
            }
            continue;
        }
        // An input/output buffer whose output the DSI never wrote keeps the application's
        // value.
        if ((nullptr == indicator) && !source.WasSqlDataForOutputRequested() &&
            (DSI::DSI_PARAM_INPUT_OUTPUT == source.GetParameterType()))
            continue;
        std::int64_t* length = record.GetCurrentOctetLength();
        Support::SqlCData& target = record.GetSqlCData();
        Support::SqlData* value = source.GetSqlData();
        bool isNew = false;
        OutputDataConverter& converter =
            ConverterFor(param, value, target.GetMetadata()->GetSqlCType(), isNew);
        // ConverterFor sets this flag when it makes the converter, so the flag tells which of the
        // two downcasts is valid.
        if (!m_isMultipart[param - 1])
        {
            auto& fixed = static_cast<OutputDataFixedWidthConverter&>(converter);
            fixed.UpdateTargetData(&target);
            fixed.ConvertFixedWidthType(length, const_cast<std::int64_t*>(indicator), setIndex);
            continue;
        }
        auto& multipart = static_cast<OutputDataMultipartConverter&>(converter);
        // A reused converter still carries its progress through the previous set's value and has
        // to begin again; a new one has none.
        if (!isNew)
            multipart.Restart();
        std::int16_t cType = target.GetMetadata()->GetSqlCType();
        // A strategy is chosen by a concrete C type, so SQL_C_DEFAULT is first resolved to the
        // connection's default for the value's own type.
        if (SQL_C_DEFAULT == cType)
        {
            cType = Support::TypeConversionInfo::GetSqlTypeForTDWType(
                m_statement.GetDSIConnection().GetTypeConversionInfo()->GetCDefaultType(
                    value->GetMetadata()->GetTDWType()));
        }
        // The strategy is kept from set to set and replaced only when the C type differs, for
        // example when a record goes from SQL_C_CHAR to SQL_C_WCHAR.
        if ((nullptr == multipart.GetStrategy()) || (multipart.GetStrategy()->GetCType() != cType))
            multipart.InitializeStrategy(cType);
        // The target is set on each pass, after the strategy is settled, since a newly initialized
        // strategy has not been given one.
        multipart.GetStrategy()->SetTarget(&target);
        multipart.SetRow(static_cast<std::uint64_t>(setIndex));
        if (multipart.GetStrategy()->Convert(length, const_cast<std::int64_t*>(indicator)))
        {
            // Truncation records are not mapped by the diagnostics area: name the
            // application's set.
            const std::uint64_t row =
                m_statusSet.GetParameterSets().MapDSIIParameterSetToApplicationParameterSetStrict(
                    static_cast<std::uint64_t>(setIndex));
            const DiagManager::CellCoordinate cell{static_cast<std::int64_t>(row), param};
            m_statement.GetDiagManager().PostTruncationWarnings(&cell, 1);
        }
    }
}

// Returns the parameter's converter, making it on first use and otherwise pointing the existing
// one at in_value. out_isNew tells the caller whether there is earlier state to restart.
OutputDataConverter& OutputParamSetIter::ConverterFor(std::uint16_t in_param,
                                                      Support::SqlData* in_value,
                                                      std::int16_t in_cType, bool& out_isNew)
{
    // Parameter numbers start at 1 and slots at 0, so parameter 3 uses slot 2; at() throws for a
    // number beyond the slots UpdateAPD made.
    std::unique_ptr<OutputDataConverter>& converter = m_converters.at(in_param - 1);
    out_isNew = !converter;
    if (!out_isNew)
    {
        converter->ResetSqlData(in_value);
        return *converter;
    }
    DSI::IConnection& connection = m_statement.GetDSIConnection();
    DiagManager* diagnostics = &m_statement.GetDiagManager();
    // The value's SQL type and the target's C type together decide the kind, which then stays
    // fixed until UpdateAPD drops the converter.
    if (OutputDataConverter::RequiresMultipartConverter(
            connection, in_value->GetMetadata()->GetSqlType(), in_cType))
    {
        // Detach gives up the factory result's ownership, leaving the slot as the sole owner.
        converter.reset(OutputDataMultipartConverter::MakeNewOutputParameterMultipartConverter(
                            connection, diagnostics, in_param, in_value)
                            .Detach());
        m_isMultipart[in_param - 1] = 1;
    }
    else
    {
        converter.reset(OutputDataFixedWidthConverter::MakeNewOutputParameterFixedWidthConverter(
                            connection, diagnostics, in_param, in_value)
                            .Detach());
        m_isMultipart[in_param - 1] = 0;
    }
    return *converter;
}

}
}

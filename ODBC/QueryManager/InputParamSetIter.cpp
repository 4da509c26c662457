/*
 * Turns the application's bound input buffers into the values the DSI executor reads, one
 * parameter set per call of Next. Next advances the set index and has PullInput position each
 * parameter's APD record and convert it into its source. ConvertOne tries the bound buffer first,
 * then the store of values collected beforehand, and otherwise marks the source as pushed. The
 * store is read in sequence, so a set that fails must still use up its share before the error
 * leaves.
 */
#include "QueryManager/InputParamSetIter.h"

#include "DataProcessing/PreConvertedPushedParameterData.h"
#include "Descriptor/AppDescriptor.h"
#include "Descriptor/AppDescriptorRecord.h"
#include "Descriptor/DataParamSource.h"
#include "Support/QuarnThrow.h"
#include "Support/TypedDataWrapper/SqlCData.h"
#include "Support/TypedDataWrapper/SqlData.h"

#include <sqlext.h>

#include <exception>

namespace Quarn {
namespace ODBC {

namespace {

// The bound value is sent at execution time (and so was collected before it).
bool IsDataAtExec(const AppDescriptorRecord& in_record)
{
    // A length of SQL_DATA_AT_EXEC (-2) or at most -100 asks for data at execution:
    // SQL_LEN_DATA_AT_EXEC(10) gives -110 and counts, while 5 or SQL_NTS (-3) does not.
    const std::int64_t* length = in_record.GetCurrentOctetLength();
    const std::int64_t* indicator = in_record.GetCurrentIndicator();
    if ((nullptr == length) ||
        ((SQL_DATA_AT_EXEC != *length) && (*length > SQL_LEN_DATA_AT_EXEC_OFFSET)))
        return false;
    // An indicator of SQL_NULL_DATA makes the value NULL whatever the length says.
    return (nullptr == indicator) || (SQL_NULL_DATA != *indicator);
}

}

InputParamSetIter::InputParamSetIter(AppDescriptor& in_apd, ImplParamDescriptor& in_ipd,
                                     Support::IWarningListener* /* in_listener */,
                                     std::uint16_t in_numParams, const ParameterSets& in_paramSets,
                                     ParamValueConverter& io_converter,
                                     PreConvertedPushedParameterData& io_preConverted)
    : m_apd(in_apd),
      m_paramSet(in_ipd, in_numParams),
      m_iterator(in_paramSets, false),
      m_preConverted(io_preConverted),
      m_converter(io_converter)
{
}

InputParamSetIter::~InputParamSetIter() {}

bool InputParamSetIter::Next()
{
    if (!m_iterator.Next())
        return false;
    // Advanced before the conversion, because ConvertOne reports errors under this index. It
    // counts delivered sets, so with application set 2 ignored, set 3 directly follows set 1 here.
    m_paramSet.SetParameterSetIndex(m_paramSet.GetParameterSetIndex() + 1);
    PullInput(m_iterator.GetApplicationParameterSet());
    return true;
}

AppDescriptorRecord& InputParamSetIter::Position(std::uint16_t in_param,
                                                 std::uint64_t in_applicationSet)
{
    AppDescriptorRecord& record = m_apd.FindOrCreateRecord(in_param);
    // The record's data, length and indicator pointers depend on this offset, so it must be set
    // before they are read for a set.
    record.SetOffset(m_apd.GetBindType(), m_apd.GetBindOffset(), in_applicationSet);
    return record;
}

void InputParamSetIter::PullInput(std::uint64_t in_applicationSet)
{
    const std::vector<ExecuteParamSource*>& sources = m_paramSet.GetSources();
    for (std::size_t i = 0; i < sources.size(); ++i)
    {
        const std::uint16_t param = sources[i]->GetParameterNumber();
        try
        {
            ConvertOne(*sources[i], Position(param, in_applicationSet), param);
        }
        catch (...)
        {
            // The values collected for this set's later parameters are never read: step over
            // them so that the next set reads its own.
            for (std::size_t later = i; later < sources.size(); ++later)
            {
                const std::uint16_t laterParam = sources[later]->GetParameterNumber();
                if (IsDataAtExec(Position(laterParam, in_applicationSet)) &&
                    m_preConverted.HasPreConvertedValues(laterParam))
                {
                    m_preConverted.SkipNextConvertedValue(laterParam);
                }
            }
            QUARN_RETHROW();
        }
    }
}

void InputParamSetIter::ConvertOne(ExecuteParamSource& io_source, AppDescriptorRecord& io_record,
                                   std::uint16_t in_param)
{
    // The sources are reused for every set, so flags left by the previous set are cleared first.
    io_source.GetSqlData()->SetNull(false);
    io_source.SetPushed(false);
    io_source.SetInputDefaultValue(false);

    Support::SqlCData& cData = io_record.GetSqlCData();
    const std::int64_t* indicator = io_record.GetCurrentIndicator();
    const std::int64_t* length = io_record.GetCurrentOctetLength();
    const std::int64_t set = static_cast<std::int64_t>(m_paramSet.GetParameterSetIndex());
    // A null data pointer is accepted with an indicator such as SQL_NULL_DATA or a
    // data-at-execution value, but not with one that promises bytes to read.
    if ((nullptr == cData.GetData()) && (nullptr != indicator) &&
        ((0 <= *indicator) || (SQL_NTS == *indicator)))
        ParamValueConverter::ThrowInvalidUseOfNullPointerException(set, in_param);

    if (m_converter.ConvertInputParamValue(length, indicator, cData, set, in_param, io_source))
        return;
    if (m_preConverted.HasPreConvertedValues(in_param))
    {
        // False means that the store has no value to give for this set, and the parameter's
        // default is requested instead.
        if (!m_preConverted.GetNextConvertedValue(in_param, *io_source.GetSqlData()))
            io_source.SetInputDefaultValue(true);
        return;
    }
    io_source.SetPushed(true);
}

}
}

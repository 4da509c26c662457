/*
 * Parses an interval text such as 1 02:03:04.5 into day, hour, minute, second and fraction, with
 * the sign held apart. The separators are located first, then the slices between them are
 * converted into the fields. A failure either throws or leaves all five fields at UINT32_MAX, as
 * the caller chose.
 */
#include "Support/TypedDataWrapper/TDWDaySecondInterval.h"

#include "Support/Exceptions/LocalizableDiagnosticBuilder.h"
#include "Support/Exceptions/SupportException.h"
#include "Support/QuarnAbort.h"
#include "Support/QuarnThrow.h"
#include "Support/TypedDataWrapper/DataTypeUtilities/ConvertSlices.h"
#include "TypedDataWrapper/IntervalText.h"

namespace Quarn {
namespace Support {

void TDWDaySecondInterval::Set(const char* in_text, unsigned long in_length, bool in_throwOnError)
{
    QUARN_ASSERT(nullptr != in_text);
    m_isNegative = false;
    IntervalText body(in_text, in_length, m_isNegative);

    static const char SEPARATORS[] = {' ', ':', ':', '.'};
    unsigned long positions[4];
    bool failed = !body.IsPresent() || !body.FindSeparators(SEPARATORS, 4, positions);
    if (!failed)
    {
        uint32_t* fields[5] = {&m_day, &m_hour, &m_minute, &m_second, &m_fraction};
        // An exception from the conversion only sets the flag, so every failure ends in the one
        // block below.
        try
        {
            ConvertSlices(body.GetText(), body.GetLength(), positions, 4, fields);
        }
        catch (...)
        {
            failed = true;
        }
    }
    // Field limits apply only to a throwing caller; otherwise an hour of 24 is stored as read.
    if (!failed && in_throwOnError)
        failed = (m_day >= LEADING_LIMIT) || (m_hour > 23) || (m_minute > 59) || (m_second > 59);

    if (failed)
    {
        if (in_throwOnError)
        {
            QUARN_THROW(SupportException(SupportError(SI_ERR_INVALID_DAYSECOND_INTERVAL_VALUE),
                                         TAV_LOCALIZABLE_STRING_VEC1(body.ToString())));
        }
        m_day = UINT32_MAX;
        m_hour = UINT32_MAX;
        m_minute = UINT32_MAX;
        m_second = UINT32_MAX;
        m_fraction = UINT32_MAX;
        return;
    }
    // Zero carries no sign, so a negative zero text equals a plain one.
    if ((0 == m_day) && (0 == m_hour) && (0 == m_minute) && (0 == m_second) && (0 == m_fraction))
        m_isNegative = false;
}

void TDWDaySecondInterval::Set(const std::string& in_text, bool in_throwOnError)
{
    Set(in_text.data(), in_text.size(), in_throwOnError);
}

}
}

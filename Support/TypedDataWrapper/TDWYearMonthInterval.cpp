/*
 * Parses year-to-month interval text such as "5-3" into a sign, a year count and a month count.
 * The shorter overloads lead to the first Set, where IntervalText prepares the text, ConvertSlices
 * fills both fields around the dash and the limits are checked last. A failure either throws or
 * leaves both counts at UINT32_MAX.
 */
#include "Support/TypedDataWrapper/TDWYearMonthInterval.h"

#include "Support/Exceptions/LocalizableDiagnosticBuilder.h"
#include "Support/Exceptions/SupportException.h"
#include "Support/QuarnAbort.h"
#include "Support/QuarnThrow.h"
#include "Support/TypedDataWrapper/DataTypeUtilities/ConvertSlices.h"
#include "TypedDataWrapper/IntervalText.h"

#include <algorithm>

namespace Quarn {
namespace Support {

namespace {

const unsigned int DEFAULT_LEADING_PRECISION = 9;
const unsigned int MAX_TESTED_PRECISION = 19;

/// True when in_value lies below 10^in_precision.
bool FitsPrecision(uint32_t in_value, unsigned int in_precision)
{
    // 10^19 is the largest power of ten a 64-bit word holds; beyond it every year fits.
    uint64_t limit = 1;
    for (unsigned int i = 0; i < std::min(in_precision, MAX_TESTED_PRECISION); ++i)
        limit *= 10;
    // With precision 3 the limit is 1000: 999 fits and 1000 does not.
    return in_value < limit;
}

}

void TDWYearMonthInterval::Set(const char* in_text, unsigned long in_length,
                               unsigned int in_leadingPrecision, bool in_throwOnError)
{
    QUARN_ASSERT(nullptr != in_text);
    // Clears the sign of an earlier value before the new text is read.
    m_isNegative = false;
    IntervalText body(in_text, in_length, m_isNegative);

    static const char SEPARATORS[] = {'-'};
    unsigned long position = 0;
    bool failed = !body.IsPresent() || !body.FindSeparators(SEPARATORS, 1, &position);
    if (!failed)
    {
        uint32_t* fields[2] = {&m_year, &m_month};
        try
        {
            ConvertSlices(body.GetText(), body.GetLength(), &position, 1, fields);
        }
        catch (...)
        {
            failed = true;
        }
    }
    // Too many year digits have an error of their own, which names the allowed precision.
    if (!failed && !FitsPrecision(m_year, in_leadingPrecision))
    {
        if (in_throwOnError)
        {
            QUARN_THROW(
                SupportException(SupportError(SI_ERR_LEADING_PRECISION_EXCEEDED),
                                 TAV_LOCALIZABLE_STRING_VEC1(std::to_string(in_leadingPrecision))));
        }
        failed = true;
    }
    else if (!failed && in_throwOnError)
    {
        // These limits apply only when throwing is on; otherwise "5-14" is stored as read.
        failed = (m_year >= LEADING_LIMIT) || (m_month > 11);
    }

    if (failed)
    {
        if (in_throwOnError)
        {
            QUARN_THROW(SupportException(SupportError(SI_ERR_INVALID_YEARMONTH_INTERVAL_VALUE),
                                         TAV_LOCALIZABLE_STRING_VEC1(body.ToString())));
        }
        m_year = UINT32_MAX;
        m_month = UINT32_MAX;
        return;
    }
    // Zero has no sign: "-0-0" is stored like "0-0", so there is one form of zero.
    if ((0 == m_year) && (0 == m_month))
        m_isNegative = false;
}

void TDWYearMonthInterval::Set(const char* in_text, unsigned long in_length, bool in_throwOnError)
{
    Set(in_text, in_length, DEFAULT_LEADING_PRECISION, in_throwOnError);
}

void TDWYearMonthInterval::Set(const std::string& in_text, bool in_throwOnError)
{
    Set(in_text.data(), in_text.size(), in_throwOnError);
}

}
}

// Runs a number conversion and describes its outcome as one comparable text: the value, or the
// exception's kind, key and parameters. Every failure is also checked to carry the general
// state and the support component.
#ifndef QUARN_TESTS_NUMBERS_NUMBERTESTUTIL_H
#define QUARN_TESTS_NUMBERS_NUMBERTESTUTIL_H

#include <gtest/gtest.h>

#include "Support/Exceptions/SupportError.h"
#include "Support/NumberConversionExceptions.h"

#include <string>
#include <typeinfo>

namespace NumberTest {

// "Invalid(key|param|...)", "Range(key|param|...)" for the two subclasses.
inline std::string DescribeFailure(const Quarn::Support::NumberConversionException& in_failure)
{
    using namespace Quarn::Support;
    EXPECT_EQ(DIAG_GENERAL_ERROR, in_failure.GetStateKey());
    EXPECT_EQ(SUPPORT_ERROR, in_failure.GetComponentId());
    EXPECT_EQ(-1, in_failure.GetRowNumber());
    EXPECT_EQ(-1, in_failure.GetColumnNumber());

    std::string text;
    if (dynamic_cast<const NumberConversionInvalidDataException*>(&in_failure))
        text = "Invalid(";
    else if (dynamic_cast<const NumberConversionOutOfRangeException*>(&in_failure))
        text = "Range(";
    else
        text = "Base(";
    text += in_failure.GetMessageKeyOrText().GetAsUTF8();
    for (const quarn_wstring& parameter : in_failure.GetMessageParams())
        text += "|" + parameter.GetAsUTF8();
    return text + ")";
}

template <typename F>
std::string Outcome(F in_conversion)
{
    try
    {
        return std::to_string(in_conversion());
    }
    catch (const Quarn::Support::NumberConversionException& e)
    {
        return DescribeFailure(e);
    }
}

}

#endif

/*
 * Collects the parameters of a keyed diagnostic one call at a time and then turns them into a
 * LocalizableDiagnostic. LocalizableStringVecBuilder converts the accepted text types to
 * LocalizableString and appends them, so the order of calls is the order of the parameters.
 * LocalizableDiagnosticBuilder wraps it, adds the component id and key, and calls CheckKey() at
 * each step, so a null key already throws in the constructor. The AddParameter() overloads return
 * the builder itself for chaining, and Build() leaves the collected state in place.
 */
#include "Support/Exceptions/LocalizableDiagnosticBuilder.h"

#include "Support/Exceptions/SupportException.h"
#include "Support/QuarnThrow.h"

#include <string>

namespace Quarn {
namespace Support {

// LocalizableStringVecBuilder

LocalizableStringVecBuilder::LocalizableStringVecBuilder(std::uint64_t in_expectedCount)
{
    // The count is a capacity hint, not a limit: with 2 expected, a third parameter is still
    // appended and the vector simply grows. Zero skips the reservation.
    if (0 != in_expectedCount)
        m_parameters.reserve(in_expectedCount);
}

LocalizableStringVecBuilder&
LocalizableStringVecBuilder::AddParameter(const LocalizableString& in_parameter)
{
    m_parameters.push_back(in_parameter);
    return *this;
}

LocalizableStringVecBuilder&
LocalizableStringVecBuilder::AddParameter(const quarn_wstring& in_parameter)
{
    m_parameters.emplace_back(in_parameter);
    return *this;
}

LocalizableStringVecBuilder&
LocalizableStringVecBuilder::AddParameter(const std::string& in_parameter)
{
    // The byte string is converted to quarn_wstring first, since that is the text type a
    // LocalizableString is built from.
    m_parameters.emplace_back(quarn_wstring(in_parameter));
    return *this;
}

LocalizableStringVecBuilder& LocalizableStringVecBuilder::AddParameter(const char* in_parameter)
{
    m_parameters.emplace_back(quarn_wstring(in_parameter));
    return *this;
}

LocalizableStringVecBuilder& LocalizableStringVecBuilder::AddParameter(const char* in_parameter,
                                                                       int in_length,
                                                                       EncodingType in_encoding)
{
    // The cast to unsigned bytes selects the string constructor that takes a length and an
    // encoding, so the text is decoded as the caller states and needs no terminator to mark its
    // end.
    m_parameters.emplace_back(quarn_wstring(reinterpret_cast<const unsigned char*>(in_parameter),
                                            in_length, in_encoding));
    return *this;
}

// The value -3 selects reading up to the terminator; any other length goes to the string
// constructor unchanged.
LocalizableStringVecBuilder& LocalizableStringVecBuilder::AddParameter(const wchar_t* in_parameter,
                                                                       int in_length)
{
    // Up to the NUL through the string's own NUL-terminated form, which refuses a text too long
    // for its length type instead of narrowing the count.
    if (-3 == in_length)
        m_parameters.emplace_back(quarn_wstring(in_parameter));
    else
        m_parameters.emplace_back(quarn_wstring(in_parameter, in_length));
    return *this;
}

// LocalizableDiagnosticBuilder

LocalizableDiagnosticBuilder::LocalizableDiagnosticBuilder(std::int32_t in_componentId,
                                                           const quarn_wstring& in_key,
                                                           std::uint64_t in_expectedCount)
    : m_key(in_key),
      m_componentId(in_componentId),
      m_parameters(in_expectedCount)
{
    // The members are already initialized when the body runs, so this tests the stored copy of the
    // key. A throw here means no builder object comes into being.
    CheckKey("LocalizableDiagnosticBuilder::LocalizableDiagnosticBuilder", __LINE__);
}

LocalizableDiagnosticBuilder&
LocalizableDiagnosticBuilder::AddParameter(const LocalizableString& in_parameter)
{
    // Checking before the append means that a throw leaves the collected parameters as they were.
    CheckKey("LocalizableDiagnosticBuilder::AddParameter", __LINE__);
    m_parameters.AddParameter(in_parameter);
    return *this;
}

LocalizableDiagnosticBuilder&
LocalizableDiagnosticBuilder::AddParameter(const quarn_wstring& in_parameter)
{
    CheckKey("LocalizableDiagnosticBuilder::AddParameter", __LINE__);
    m_parameters.AddParameter(in_parameter);
    return *this;
}

LocalizableDiagnosticBuilder&
LocalizableDiagnosticBuilder::AddParameter(const std::string& in_parameter)
{
    CheckKey("LocalizableDiagnosticBuilder::AddParameter", __LINE__);
    m_parameters.AddParameter(in_parameter);
    return *this;
}

LocalizableDiagnosticBuilder& LocalizableDiagnosticBuilder::AddParameter(const char* in_parameter)
{
    CheckKey("LocalizableDiagnosticBuilder::AddParameter", __LINE__);
    m_parameters.AddParameter(in_parameter);
    return *this;
}

LocalizableDiagnosticBuilder& LocalizableDiagnosticBuilder::AddParameter(const char* in_parameter,
                                                                         int in_length,
                                                                         EncodingType in_encoding)
{
    CheckKey("LocalizableDiagnosticBuilder::AddParameter", __LINE__);
    m_parameters.AddParameter(in_parameter, in_length, in_encoding);
    return *this;
}

LocalizableDiagnosticBuilder&
LocalizableDiagnosticBuilder::AddParameter(const wchar_t* in_parameter, int in_length)
{
    CheckKey("LocalizableDiagnosticBuilder::AddParameter", __LINE__);
    m_parameters.AddParameter(in_parameter, in_length);
    return *this;
}

// The unnamed flag has no effect on the result. The method is const, so a caller may build, add
// another parameter and build again; the second diagnostic then has one parameter more.
LocalizableDiagnostic LocalizableDiagnosticBuilder::Build(bool) const
{
    CheckKey("LocalizableDiagnosticBuilder::Build", __LINE__);
    return LocalizableDiagnostic(m_componentId, m_key, m_parameters.GetParameters());
}

// Tests for a null key only; an empty key that is not null passes.
void LocalizableDiagnosticBuilder::CheckKey(const char* in_function, int in_line) const
{
    if (!m_key.IsNull())
        return;
    // The three parameters are the builder method, this source file and the line of the CheckKey()
    // call, so they locate the step inside the builder and not the code that used it.
    QUARN_THROW(InvalidOperationException(
        SupportError(SI_ERR_INVALID_OPR),
        TAV_LOCALIZABLE_STRING_VEC3(in_function, __FILE__, std::to_string(in_line))));
}

}
}

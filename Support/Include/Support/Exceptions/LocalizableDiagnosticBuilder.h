// Builders that assemble message parameters and diagnostics at throw sites, and the macros
// that use them.
#ifndef QUARN_SUPPORT_EXCEPTIONS_LOCALIZABLEDIAGNOSTICBUILDER_H
#define QUARN_SUPPORT_EXCEPTIONS_LOCALIZABLEDIAGNOSTICBUILDER_H

#include "Support/EncodingType.h"
#include "Support/Exceptions/LocalizableDiagnostic.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Quarn {
namespace Support {

// Collects LocalizableString parameters in order.
class LocalizableStringVecBuilder {
public:
    // The macros below pass the exact number of AddParameter calls that follow, such as 2 in
    // TAV_LOCALIZABLE_STRING_VEC2.
    explicit LocalizableStringVecBuilder(std::uint64_t in_expectedCount = 0);

    // Returns the builder so that calls chain; the order of the calls is the order of the
    // message's parameters.
    LocalizableStringVecBuilder& AddParameter(const LocalizableString& in_parameter);
    // LocalizableString's constructor from text is explicit, so a wide string would not convert to
    // the overload above by itself.
    LocalizableStringVecBuilder& AddParameter(const quarn_wstring& in_parameter);
    // Narrow text in the application's encoding.
    LocalizableStringVecBuilder& AddParameter(const std::string& in_parameter);
    // A NUL-terminated narrow text in the application's encoding (so that literals are not
    // ambiguous between the string types).
    LocalizableStringVecBuilder& AddParameter(const char* in_parameter);
    // in_length bytes in the given encoding; -3 means up to the first NUL.
    LocalizableStringVecBuilder& AddParameter(const char* in_parameter, int in_length,
                                              EncodingType in_encoding);
    // in_length wide characters; -3 means up to the first NUL.
    LocalizableStringVecBuilder& AddParameter(const wchar_t* in_parameter, int in_length);

    // The reference points into the builder and dies with it; copy the vector to keep it longer.
    const std::vector<LocalizableString>& GetParameters() const { return m_parameters; }
    // Lets a builder be passed directly where a parameter vector is expected, as in the
    // SupportException constructors. The same lifetime rule applies as for GetParameters.
    operator const std::vector<LocalizableString>&() const { return m_parameters; }

private:
    std::vector<LocalizableString> m_parameters;
};

// Collects a component id, a key and parameters into a LocalizableDiagnostic. A NULL key makes
// the constructor, AddParameter and Build throw InvalidOperationException.
class LocalizableDiagnosticBuilder {
public:
    // The component id comes first and the key second, as in the LocalizableDiagnostic constructor
    // for the unlocalized form.
    LocalizableDiagnosticBuilder(std::int32_t in_componentId, const quarn_wstring& in_key,
                                 std::uint64_t in_expectedCount = 0);

    // The overloads repeat those of LocalizableStringVecBuilder because a chain has to stay on
    // this type to end in Build; the inner builder's AddParameter returns the inner type. An
    // overload added there has to be added here as well to be usable in such a chain.
    LocalizableDiagnosticBuilder& AddParameter(const LocalizableString& in_parameter);
    LocalizableDiagnosticBuilder& AddParameter(const quarn_wstring& in_parameter);
    LocalizableDiagnosticBuilder& AddParameter(const std::string& in_parameter);
    LocalizableDiagnosticBuilder& AddParameter(const char* in_parameter);
    LocalizableDiagnosticBuilder& AddParameter(const char* in_parameter, int in_length,
                                               EncodingType in_encoding);
    LocalizableDiagnosticBuilder& AddParameter(const wchar_t* in_parameter, int in_length);

    // The flag changes nothing; the builder keeps its content and may build again.
    LocalizableDiagnostic Build(bool in_unused = true) const;

private:
    // Const so that Build, itself a const method, can make the same check as the constructor and
    // AddParameter.
    void CheckKey(const char* in_function, int in_line) const;

    // The key, id and parameters stay in place after a Build, so parameters added later extend the
    // list: a second Build after one more AddParameter carries the earlier parameters too.
    quarn_wstring m_key;
    std::int32_t m_componentId;
    LocalizableStringVecBuilder m_parameters;
};

}
}

// Takes the default empty parameter vector. The leading :: in these macros makes the names resolve
// from the global namespace, wherever the macro is used.
#define TAV_LOCALIZABLE_DIAG(comp, key) ::Quarn::Support::LocalizableDiagnostic((comp), (key))

// Yields a reference into a temporary builder that lives until the end of the full expression. It
// can be passed as an argument or copied into a vector, but a reference variable bound to it would
// dangle after the statement.
#define TAV_LOCALIZABLE_STRING_VEC1(p1)                                                            \
    (::Quarn::Support::LocalizableStringVecBuilder(1).AddParameter(p1).GetParameters())
// The preprocessor splits arguments at each comma outside parentheses, so an argument such as
// Make<A, B>() needs parentheses around it.
#define TAV_LOCALIZABLE_STRING_VEC2(p1, p2)                                                        \
    (::Quarn::Support::LocalizableStringVecBuilder(2)                                              \
         .AddParameter(p1)                                                                         \
         .AddParameter(p2)                                                                         \
         .GetParameters())
// The AddParameter calls run in order, so p1 to p3 land at indexes 0 to 2. Before C++17 the
// argument expressions themselves may be evaluated in another order, so they should not depend on
// each other's side effects.
#define TAV_LOCALIZABLE_STRING_VEC3(p1, p2, p3)                                                    \
    (::Quarn::Support::LocalizableStringVecBuilder(3)                                              \
         .AddParameter(p1)                                                                         \
         .AddParameter(p2)                                                                         \
         .AddParameter(p3)                                                                         \
         .GetParameters())

// The temporary builder outlives the constructor call, and the diagnostic's implementation keeps
// its own vector, so the result does not depend on the builder. Each argument appears once in the
// expansion and is evaluated once.
#define TAV_LOCALIZABLE_DIAG1(comp, key, p1)                                                       \
    ::Quarn::Support::LocalizableDiagnostic((comp), (key), TAV_LOCALIZABLE_STRING_VEC1(p1))
#define TAV_LOCALIZABLE_DIAG2(comp, key, p1, p2)                                                   \
    ::Quarn::Support::LocalizableDiagnostic((comp), (key), TAV_LOCALIZABLE_STRING_VEC2(p1, p2))
#define TAV_LOCALIZABLE_DIAG3(comp, key, p1, p2, p3)                                               \
    ::Quarn::Support::LocalizableDiagnostic((comp), (key), TAV_LOCALIZABLE_STRING_VEC3(p1, p2, p3))
// Spells out the chain because the vector macros stop at three parameters.
#define TAV_LOCALIZABLE_DIAG4(comp, key, p1, p2, p3, p4)                                           \
    ::Quarn::Support::LocalizableDiagnostic((comp), (key),                                         \
                                            ::Quarn::Support::LocalizableStringVecBuilder(4)       \
                                                .AddParameter(p1)                                  \
                                                .AddParameter(p2)                                  \
                                                .AddParameter(p3)                                  \
                                                .AddParameter(p4)                                  \
                                                .GetParameters())
// With more than five parameters, chain AddParameter on a LocalizableDiagnosticBuilder and finish
// with Build.
#define TAV_LOCALIZABLE_DIAG5(comp, key, p1, p2, p3, p4, p5)                                       \
    ::Quarn::Support::LocalizableDiagnostic((comp), (key),                                         \
                                            ::Quarn::Support::LocalizableStringVecBuilder(5)       \
                                                .AddParameter(p1)                                  \
                                                .AddParameter(p2)                                  \
                                                .AddParameter(p3)                                  \
                                                .AddParameter(p4)                                  \
                                                .AddParameter(p5)                                  \
                                                .GetParameters())

#endif

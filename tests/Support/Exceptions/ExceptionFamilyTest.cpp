#include "Support/Exceptions/DSIExceptions.h"
#include "Support/Exceptions/SupportException.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <type_traits>
#include <vector>

using namespace Quarn::Support;
using namespace Quarn::DSI;

// The family adds no data: a catch by ErrorException sees everything.
static_assert(std::is_base_of<SupportException, BadScaleException>::value, "");
static_assert(std::is_base_of<BadTypeMetadataException, BadPrecisionException>::value, "");
static_assert(std::is_base_of<SupportException, InvalidTypeConversionException>::value, "");
static_assert(std::is_base_of<ProductException, StartupInitException>::value, "");
static_assert(std::is_base_of<DSIException, BadColumnException>::value, "");
static_assert(std::is_base_of<CallbackException, BadStateException>::value, "");
static_assert(std::is_base_of<CallbackException, NoDataInputParamException>::value, "");
static_assert(std::is_base_of<CallbackException, ReadFromOutputParamException>::value, "");
static_assert(std::is_base_of<CallbackException, WriteToDefaultParamException>::value, "");
static_assert(std::is_base_of<CallbackException, WriteToInputParamException>::value, "");
static_assert(sizeof(BadPrecisionException) == sizeof(ErrorException), "");
static_assert(sizeof(OperationCanceledException) == sizeof(ErrorException), "");

namespace {

struct FamilyCase {
    const char* m_name;
    std::function<void()> m_throw;
    DiagState m_state;
    int m_component;
    const char* m_key;
    std::size_t m_paramCount;
    std::int64_t m_row;
    std::int32_t m_column;
    const char* m_sqlState;
};

const std::vector<LocalizableString> TWO = TAV_LOCALIZABLE_STRING_VEC2("a", "b");
const std::vector<quarn_wstring> ONE = {L"x"};
const LocalizableDiagnostic DIAG(101, quarn_wstring(L"DrvKey"), ONE);

template <typename T, typename... Args>
std::function<void()> Thrower(Args... in_args)
{
    return [=]() { throw T(in_args...); };
}

}

TEST(ExceptionFamily, EachClassFixesItsStateComponentAndShape)
{
    const SupportError trunc(SI_ERR_STR_RIGHT_TRUNC_ERR);
    const SupportError arg(SI_ERR_INVALID_ARG);
    const SupportError opr(SI_ERR_INVALID_OPR);
    const SupportError prec(SI_ERR_PREC_EXCEEDED);
    const quarn_wstring key(L"Key");

    const FamilyCase cases[] = {
        {"SupportException", Thrower<SupportException>(trunc), DIAG_STR_RIGHT_TRUNC_ERR, 3,
         "StrRightTruncErr", 0, -1, -1, "22001"},
        {"SupportException+params", Thrower<SupportException>(trunc, TWO),
         DIAG_STR_RIGHT_TRUNC_ERR, 3, "StrRightTruncErr", 2, -1, -1, "22001"},
        {"InvalidTypeConversionException", Thrower<InvalidTypeConversionException>(arg, TWO),
         DIAG_GENERAL_ERROR, 3, "InvalidArgument", 2, -1, -1, "HY000"},
        {"BadTypeMetadataException", Thrower<BadTypeMetadataException>(prec), DIAG_GENERAL_ERROR,
         3, "MaxPrecisionExceeded", 0, -1, -1, "HY000"},
        {"BadScaleException", Thrower<BadScaleException>(SupportError(SI_ERR_SCALE_LESS_THAN_ZERO)),
         DIAG_GENERAL_ERROR, 3, "ScaleLessThanZero", 0, -1, -1, "HY000"},
        {"BadPrecisionException+params", Thrower<BadPrecisionException>(prec, TWO),
         DIAG_GENERAL_ERROR, 3, "MaxPrecisionExceeded", 2, -1, -1, "HY000"},
        {"InvalidArgumentException", Thrower<InvalidArgumentException>(arg), DIAG_GENERAL_ERROR,
         3, "InvalidArgument", 0, -1, -1, "HY000"},
        {"InvalidOperationException(wstrings)", Thrower<InvalidOperationException>(opr, ONE),
         DIAG_GENERAL_ERROR, 3, "InvalidOperation", 1, -1, -1, "HY000"},
        {"InvalidOperationException(strings)", Thrower<InvalidOperationException>(opr, TWO),
         DIAG_GENERAL_ERROR, 3, "InvalidOperation", 2, -1, -1, "HY000"},
        {"ProductException(key)", Thrower<ProductException>(key), DIAG_GENERAL_ERROR, 3, "Key", 0,
         -1, -1, "HY000"},
        {"ProductException(diag)", Thrower<ProductException>(DIAG), DIAG_GENERAL_ERROR, 101,
         "DrvKey", 1, -1, -1, "HY000"},
        {"StartupInitException", Thrower<StartupInitException>(key), DIAG_GENERAL_ERROR, 3, "Key",
         0, -1, -1, "HY000"},
        {"DSIException(keyed)",
         Thrower<DSIException>(DIAG_INVALID_CURSOR_STATE, key, ONE, std::int64_t(4), 5),
         DIAG_INVALID_CURSOR_STATE, 2, "Key", 1, 4, 5, "24000"},
        {"DSIException(diag)", Thrower<DSIException>(DIAG, std::int64_t(6), 7), DIAG_GENERAL_ERROR,
         101, "DrvKey", 1, 6, 7, "HY000"},
        {"DSIException(state, diag)",
         Thrower<DSIException>(DIAG_NUMERIC_VAL_OUT_OF_RANGE, DIAG, std::int64_t(1), 2),
         DIAG_NUMERIC_VAL_OUT_OF_RANGE, 101, "DrvKey", 1, 1, 2, "22003"},
        {"BadColumnException", Thrower<BadColumnException>(DIAG, std::int64_t(8), 9),
         DIAG_GENERAL_ERROR, 101, "DrvKey", 1, 8, 9, "HY000"},
        {"CallbackException(key)", Thrower<CallbackException>(110, key, std::int64_t(1), 2),
         DIAG_GENERAL_ERROR, 110, "Key", 0, 1, 2, "HY000"},
        {"CallbackException(diag)", Thrower<CallbackException>(DIAG, std::int64_t(3), 4),
         DIAG_GENERAL_ERROR, 101, "DrvKey", 1, 3, 4, "HY000"},
        {"BadStateException", Thrower<BadStateException>(1, key, std::int64_t(5), 6),
         DIAG_GENERAL_ERROR, 1, "Key", 0, 5, 6, "HY000"},
        {"NoDataInputParamException", Thrower<NoDataInputParamException>(2, key),
         DIAG_GENERAL_ERROR, 2, "Key", 0, -1, -1, "HY000"},
        {"ReadFromOutputParamException", Thrower<ReadFromOutputParamException>(2, key, -7, 3),
         DIAG_GENERAL_ERROR, 2, "Key", 0, -7, 3, "HY000"},
        {"WriteToDefaultParamException", Thrower<WriteToDefaultParamException>(2, key, 2000000000, 1),
         DIAG_GENERAL_ERROR, 2, "Key", 0, 2000000000, 1, "HY000"},
        {"WriteToInputParamException", Thrower<WriteToInputParamException>(2, key, 1, 1),
         DIAG_GENERAL_ERROR, 2, "Key", 0, 1, 1, "HY000"},
        {"InvalidCatalogException", Thrower<InvalidCatalogException>(101, key, ONE),
         DIAG_INVALID_CATALOG_NAME, 101, "Key", 1, -1, -1, "3D000"},
        {"OperationCanceledException", Thrower<OperationCanceledException>(7, key),
         DIAG_OPERATION_CANCELED, 7, "Key", 0, -1, -1, "HY008"},
        {"OperationCanceledException+params", Thrower<OperationCanceledException>(7, key, ONE),
         DIAG_OPERATION_CANCELED, 7, "Key", 1, -1, -1, "HY008"},
    };

    for (const FamilyCase& c : cases)
    {
        SCOPED_TRACE(c.m_name);
        try
        {
            c.m_throw();
            ADD_FAILURE() << "no exception";
        }
        catch (const ErrorException& e)
        {
            EXPECT_EQ(c.m_state, e.GetStateKey());
            EXPECT_EQ(c.m_component, e.GetComponentId());
            EXPECT_EQ(c.m_key, e.GetMessageKeyOrText().GetAsUTF8());
            EXPECT_EQ(c.m_paramCount, e.GetMessageParams().size());
            EXPECT_EQ(c.m_row, e.GetRowNumber());
            EXPECT_EQ(c.m_column, e.GetColumnNumber());
            EXPECT_FALSE(e.HasCustomState());
            EXPECT_FALSE(e.HasPreformattedMessage());
            EXPECT_STREQ(c.m_sqlState, SQLState(e.GetStateKey()).c_str());
        }
    }
}

TEST(ExceptionFamily, PreformattedDSIException)
{
    const DSIException e(true, quarn_wstring(L"server said no"), 4242, 10, 11);
    EXPECT_EQ(DIAG_GENERAL_ERROR, e.GetStateKey());
    EXPECT_EQ(0, e.GetComponentId());
    EXPECT_TRUE(e.HasPreformattedMessage());
    EXPECT_EQ("server said no", e.GetMessageText(nullptr, "").GetAsUTF8());
    EXPECT_EQ(4242, e.GetNativeErrorCode(nullptr, ""));
    EXPECT_EQ(10, e.GetRowNumber());
    EXPECT_EQ(11, e.GetColumnNumber());

    // The flag only selects the form.
    const DSIException alsoPreformatted(false, quarn_wstring(L"t"), 1, -1, -1);
    EXPECT_TRUE(alsoPreformatted.HasPreformattedMessage());
}

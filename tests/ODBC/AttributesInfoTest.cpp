/*
 * Holds the driver's tables of ODBC statement and connection attributes to fixed expectations:
 * which ids are known, what type each value has, how each id is classed and which values are
 * accepted. The tests walk tables of rows and put each row to the shared StatementAttributesInfo
 * or ConnectionAttributesInfo instance, or to the static functions of StatementAttributes. Ids
 * fall into three groups: served, known but refused, and unknown; a type lookup throws for the
 * unknown ones. The tests only ask questions of the tables, so they can run in any order.
 */
#include "Attributes/ConnectionAttributesInfo.h"
#include "Attributes/StatementAttributes.h"
#include "Attributes/StatementAttributesInfo.h"
#include "Support/AutoPtr.h"
#include "Support/Exceptions/ErrorException.h"

#include <gtest/gtest.h>

#include <sqlext.h>

#include <cstdint>
#include <vector>

using namespace Quarn::ODBC;
using namespace Quarn::Support;

namespace {

// Returns the shared instance by reference, so no copy is made and no test owns or frees it.
const StatementAttributesInfo& Stmt()
{
    return StatementAttributesInfo::Instance();
}

// Kept apart from the statement table because an id can be in both with different answers:
// SQL_ATTR_METADATA_ID has a native-width value for a statement and a 32-bit one for a connection.
const ConnectionAttributesInfo& Conn()
{
    return ConnectionAttributesInfo::Instance();
}

// Every id of both tables with each fact checked against the ODBC headers' constants.
struct StatementRow
{
    // Signed, because SQL_ATTR_CURSOR_SENSITIVITY and SQL_ATTR_CURSOR_SCROLLABLE are -2 and -1.
    std::int32_t m_id;
    AttributeType m_type;
    // In each row exactly one of m_odbcOnly, m_dsiOnly, m_header and m_handle is true. m_readOnly
    // and m_modifiable are separate marks, and no row has both. The rows are filled by position,
    // so reordering these fields would change the meaning of every row without a compile error.
    bool m_odbcOnly, m_dsiOnly, m_readOnly, m_header, m_handle, m_modifiable;
};

}

TEST(StatementAttributesInfoTest, EveryAttributeHasItsTypeAndPlace) {
    // SQL_ATTR_ROW_ARRAY_SIZE, for example, has true in the fourth and sixth places: a descriptor
    // header attribute that is modifiable, the only header one that is. SQL_ATTR_IMP_ROW_DESC has
    // the third and fifth: a read-only descriptor handle. Not modifiable does not mean read-only;
    // SQL_ATTR_ROW_BIND_TYPE has neither mark.
    const StatementRow rows[] = {
        {SQL_ATTR_CURSOR_SENSITIVITY, ATTR_UINT_NATIVE, true, false, false, false, false, false},
        {SQL_ATTR_CURSOR_SCROLLABLE, ATTR_UINT_NATIVE, true, false, false, false, false, false},
        {SQL_ATTR_QUERY_TIMEOUT, ATTR_UINT_NATIVE, false, true, false, false, false, true},
        {SQL_ATTR_MAX_ROWS, ATTR_UINT_NATIVE, false, true, false, false, false, true},
        {SQL_ATTR_NOSCAN, ATTR_UINT_NATIVE, false, true, false, false, false, true},
        {SQL_ATTR_MAX_LENGTH, ATTR_UINT_NATIVE, false, true, false, false, false, true},
        {SQL_ATTR_ASYNC_ENABLE, ATTR_UINT_NATIVE, true, false, false, false, false, false},
        {SQL_ATTR_ROW_BIND_TYPE, ATTR_UINT_NATIVE, false, false, false, true, false, false},
        {SQL_ATTR_CURSOR_TYPE, ATTR_UINT_NATIVE, true, false, false, false, false, true},
        {SQL_ATTR_CONCURRENCY, ATTR_UINT_NATIVE, true, false, false, false, false, true},
        {SQL_ATTR_KEYSET_SIZE, ATTR_UINT_NATIVE, true, false, false, false, false, true},
        {SQL_ROWSET_SIZE, ATTR_UINT_NATIVE, true, false, false, false, false, false},
        {SQL_ATTR_SIMULATE_CURSOR, ATTR_UINT_NATIVE, true, false, false, false, false, true},
        {SQL_ATTR_RETRIEVE_DATA, ATTR_UINT_NATIVE, false, true, false, false, false, true},
        {SQL_ATTR_USE_BOOKMARKS, ATTR_UINT_NATIVE, true, false, false, false, false, false},
        {SQL_ATTR_ROW_NUMBER, ATTR_UINT_NATIVE, true, false, true, false, false, false},
        {SQL_ATTR_ENABLE_AUTO_IPD, ATTR_UINT_NATIVE, true, false, false, false, false, false},
        {SQL_ATTR_FETCH_BOOKMARK_PTR, ATTR_POINTER, true, false, false, false, false, false},
        {SQL_ATTR_PARAM_BIND_OFFSET_PTR, ATTR_POINTER, false, false, false, true, false, false},
        {SQL_ATTR_PARAM_BIND_TYPE, ATTR_UINT_NATIVE, false, false, false, true, false, false},
        {SQL_ATTR_PARAM_OPERATION_PTR, ATTR_POINTER, false, false, false, true, false, false},
        {SQL_ATTR_PARAM_STATUS_PTR, ATTR_POINTER, false, false, false, true, false, false},
        {SQL_ATTR_PARAMS_PROCESSED_PTR, ATTR_POINTER, false, false, false, true, false, false},
        {SQL_ATTR_PARAMSET_SIZE, ATTR_UINT_NATIVE, false, false, false, true, false, false},
        {SQL_ATTR_ROW_BIND_OFFSET_PTR, ATTR_POINTER, false, false, false, true, false, false},
        {SQL_ATTR_ROW_OPERATION_PTR, ATTR_POINTER, false, false, false, true, false, false},
        {SQL_ATTR_ROW_STATUS_PTR, ATTR_POINTER, false, false, false, true, false, false},
        {SQL_ATTR_ROWS_FETCHED_PTR, ATTR_POINTER, false, false, false, true, false, false},
        {SQL_ATTR_ROW_ARRAY_SIZE, ATTR_UINT_NATIVE, false, false, false, true, false, true},
        {SQL_ATTR_APP_ROW_DESC, ATTR_POINTER, false, false, false, false, true, false},
        {SQL_ATTR_APP_PARAM_DESC, ATTR_POINTER, false, false, false, false, true, false},
        {SQL_ATTR_IMP_ROW_DESC, ATTR_POINTER, false, false, true, false, true, false},
        {SQL_ATTR_IMP_PARAM_DESC, ATTR_POINTER, false, false, true, false, true, false},
        {SQL_ATTR_METADATA_ID, ATTR_UINT_NATIVE, true, false, false, false, false, false},
    };
    for (const StatementRow& row : rows)
    {
        // The expectations go on after a failure, so the trace adds the id to each message;
        // otherwise a failing row could not be told from the rest.
        SCOPED_TRACE(row.m_id);
        EXPECT_TRUE(Stmt().IsStatementAttribute(row.m_id));
        EXPECT_EQ(row.m_type, Stmt().GetAttributeType(row.m_id));
        EXPECT_EQ(row.m_odbcOnly, Stmt().IsNonDSIAttribute(row.m_id));
        EXPECT_EQ(row.m_dsiOnly, Stmt().IsDSIOnlyAttribute(row.m_id));
        EXPECT_EQ(row.m_readOnly, Stmt().IsReadOnlyAttribute(row.m_id));
        EXPECT_EQ(row.m_header, Stmt().IsDescHeaderAttribute(row.m_id));
        EXPECT_EQ(row.m_handle, Stmt().IsDescHandleAttribute(row.m_id));
        EXPECT_EQ(row.m_modifiable, Stmt().IsModifiableAttribute(row.m_id));
        EXPECT_FALSE(Stmt().IsNotImplementedAttribute(row.m_id));
    }
    // Asynchronous notification: its event, callback and context are known and refused.
    for (std::int32_t id : {SQL_ATTR_ASYNC_STMT_EVENT, 30, 31})
    {
        SCOPED_TRACE(id);
        EXPECT_TRUE(Stmt().IsNotImplementedAttribute(id));
        // A refused id still has a type, so this lookup answers where it would throw for an
        // unknown id.
        EXPECT_EQ(ATTR_POINTER, Stmt().GetAttributeType(id));
    }
    // ODBC 2's bookmark option (13) is not served, nor are connection attributes.
    for (std::int32_t id : {13, 28, 102, 10001})
    {
        SCOPED_TRACE(id);
        EXPECT_FALSE(Stmt().IsStatementAttribute(id));
        // The yes-or-no question answers false for an unknown id, but a type lookup has nothing to
        // return and throws. Code that cannot be sure of an id has to ask IsStatementAttribute
        // first.
        EXPECT_THROW(Stmt().GetAttributeType(id), ErrorException);
    }
}

// New statements take their defaults in these orders.
TEST(StatementAttributesInfoTest, DefaultListsKeepTheirOrder) {
    // These 13 ids are exactly the rows marked m_odbcOnly in the table above, in ascending order.
    // An attribute added to one of the two places has to be added to the other.
    EXPECT_EQ((std::vector<std::int32_t>{-2, -1, 4, 6, 7, 8, 9, 10, 12, 14, 15, 16, 10014}),
              Stmt().GetODBCOnlyAttributes());
    // These are the five m_dsiOnly rows, and they are not sorted: 2, SQL_ATTR_NOSCAN, comes last.
    EXPECT_EQ((std::vector<std::int32_t>{0, 1, 3, 11, 2}), Stmt().GetDSIOnlyAttributes());
}

// Values of the right type and of the connection's UInt32 type are judged alike; pointer
// attributes, whose values are no integers, accept anything instead of throwing. A defined value
// the driver does not serve is replaced (01S02) or is a feature it lacks (HYC00); a value ODBC
// does not define is refused (HY024).
TEST(StatementAttributesInfoTest, JudgedValues) {
    using A = StatementAttributes;
    // The cursor type shows three outcomes: forward-only is taken, keyset-driven is replaced by
    // forward-only, and 4 is invalid. Scrollability is treated differently: SQL_SCROLLABLE is
    // answered as not implemented and nothing is put in its place. A query timeout of 12345 and a
    // rowset size of 1000 are taken as they are.
    const struct {
        std::int32_t m_id;
        std::uint64_t m_value;
        A::ValueAnswer m_answer;
        // Stays 0 unless the answer is VALUE_SUBSTITUTED. The reverse does not hold: a keyset size
        // of 100 is replaced by 0, so the answer has to be looked at and not the substitute alone.
        std::uint64_t m_substitute;
    } cases[] = {
        {SQL_ATTR_NOSCAN, 1, A::VALUE_TAKEN, 0},
        {SQL_ATTR_NOSCAN, 2, A::VALUE_INVALID, 0},
        {SQL_ATTR_ASYNC_ENABLE, 0, A::VALUE_TAKEN, 0},
        {SQL_ATTR_RETRIEVE_DATA, 2, A::VALUE_INVALID, 0},
        {SQL_ATTR_ENABLE_AUTO_IPD, 1, A::VALUE_TAKEN, 0},
        {SQL_ATTR_METADATA_ID, 2, A::VALUE_INVALID, 0},
        {SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_FORWARD_ONLY, A::VALUE_TAKEN, 0},
        {SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_KEYSET_DRIVEN, A::VALUE_SUBSTITUTED,
         SQL_CURSOR_FORWARD_ONLY},
        {SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_STATIC, A::VALUE_SUBSTITUTED, SQL_CURSOR_FORWARD_ONLY},
        {SQL_ATTR_CURSOR_TYPE, 4, A::VALUE_INVALID, 0},
        {SQL_ATTR_CONCURRENCY, SQL_CONCUR_READ_ONLY, A::VALUE_TAKEN, 0},
        {SQL_ATTR_CONCURRENCY, SQL_CONCUR_LOCK, A::VALUE_SUBSTITUTED, SQL_CONCUR_READ_ONLY},
        {SQL_ATTR_CONCURRENCY, SQL_CONCUR_VALUES, A::VALUE_SUBSTITUTED, SQL_CONCUR_READ_ONLY},
        {SQL_ATTR_CONCURRENCY, 0, A::VALUE_INVALID, 0},
        {SQL_ATTR_KEYSET_SIZE, 0, A::VALUE_TAKEN, 0},
        {SQL_ATTR_KEYSET_SIZE, 100, A::VALUE_SUBSTITUTED, 0},
        {SQL_ATTR_SIMULATE_CURSOR, SQL_SC_UNIQUE, A::VALUE_TAKEN, 0},
        {SQL_ATTR_SIMULATE_CURSOR, SQL_SC_NON_UNIQUE, A::VALUE_SUBSTITUTED, SQL_SC_UNIQUE},
        {SQL_ATTR_SIMULATE_CURSOR, 3, A::VALUE_INVALID, 0},
        {SQL_ATTR_CURSOR_SENSITIVITY, SQL_INSENSITIVE, A::VALUE_TAKEN, 0},
        {SQL_ATTR_CURSOR_SENSITIVITY, SQL_UNSPECIFIED, A::VALUE_TAKEN, 0},
        {SQL_ATTR_CURSOR_SENSITIVITY, SQL_SENSITIVE, A::VALUE_NOT_IMPLEMENTED, 0},
        {SQL_ATTR_USE_BOOKMARKS, SQL_UB_OFF, A::VALUE_TAKEN, 0},
        {SQL_ATTR_USE_BOOKMARKS, SQL_UB_VARIABLE, A::VALUE_NOT_IMPLEMENTED, 0},
        {SQL_ATTR_USE_BOOKMARKS, 3, A::VALUE_INVALID, 0},
        {SQL_ATTR_CURSOR_SCROLLABLE, SQL_NONSCROLLABLE, A::VALUE_TAKEN, 0},
        {SQL_ATTR_CURSOR_SCROLLABLE, SQL_SCROLLABLE, A::VALUE_NOT_IMPLEMENTED, 0},
        {SQL_ATTR_ASYNC_STMT_EVENT, 0, A::VALUE_NOT_IMPLEMENTED, 0},
        {SQL_ATTR_QUERY_TIMEOUT, 12345, A::VALUE_TAKEN, 0},
        {SQL_ROWSET_SIZE, 1000, A::VALUE_TAKEN, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.m_id << " = " << c.m_value);
        // The AutoPtr owns the data for one pass of the loop; the functions below are lent the
        // pointer, which is used more than once.
        AutoPtr<AttributeData> native(AttributeData::MakeNewUIntNativeAttributeData(c.m_value));
        std::uint64_t substitute = 0;
        EXPECT_EQ(c.m_answer, A::JudgeValue(c.m_id, native.Get(), substitute));
        EXPECT_EQ(c.m_substitute, substitute);
        // A substituted value counts as unsupported here: the answer is true for VALUE_TAKEN
        // alone, so a caller that wants the replacement has to use JudgeValue.
        EXPECT_EQ(A::VALUE_TAKEN == c.m_answer, A::IsValueSupported(c.m_id, native.Get()));
        // The cast loses nothing, as the largest value in the table is 12345.
        AutoPtr<AttributeData> narrow(
            AttributeData::MakeNewUInt32AttributeData(static_cast<std::uint32_t>(c.m_value)));
        // Cleared again, because the first call may have left the replacement here and the second
        // would then pass without writing one.
        substitute = 0;
        EXPECT_EQ(c.m_answer, A::JudgeValue(c.m_id, narrow.Get(), substitute));
        EXPECT_EQ(c.m_substitute, substitute);
    }
    // The three ids below cover a descriptor header field, a descriptor handle and an ODBC-only
    // attribute, the three classes in which pointer values occur.
    AutoPtr<AttributeData> pointer(AttributeData::MakeNewPointerAttributeData(0x1234));
    for (std::int32_t id :
         {SQL_ATTR_ROW_STATUS_PTR, SQL_ATTR_APP_ROW_DESC, SQL_ATTR_FETCH_BOOKMARK_PTR})
        EXPECT_TRUE(StatementAttributes::IsValueSupported(id, pointer.Get()));
}

TEST(ConnectionAttributesInfoTest, EveryAttributeHasItsTypeAndFlags) {
    const struct {
        std::int32_t m_id;
        // SQL_ATTR_ANSI_APP is the one signed type. SQL_ATTR_ASYNC_ENABLE and SQL_ATTR_QUIET_MODE
        // are of native width, which is more than 32 bits on a 64-bit platform, so they cannot be
        // handled like their UInt32 neighbours.
        AttributeType m_type;
        // No row has both marks: the read-only ones are SQL_ATTR_CONNECTION_DEAD and
        // SQL_ATTR_AUTO_IPD, and neither is non-DSI.
        bool m_readOnly, m_nonDSI;
    } rows[] = {
        {SQL_ATTR_ASYNC_ENABLE, ATTR_UINT_NATIVE, false, true},
        {SQL_ATTR_ACCESS_MODE, ATTR_UINT32, false, false},
        {SQL_ATTR_AUTOCOMMIT, ATTR_UINT32, false, false},
        {SQL_ATTR_LOGIN_TIMEOUT, ATTR_UINT32, false, false},
        {SQL_ATTR_TRANSLATE_LIB, ATTR_WSTRING, false, false},
        {SQL_ATTR_TRANSLATE_OPTION, ATTR_UINT32, false, false},
        {SQL_ATTR_TXN_ISOLATION, ATTR_UINT32, false, false},
        {SQL_ATTR_CURRENT_CATALOG, ATTR_WSTRING, false, false},
        {SQL_ATTR_QUIET_MODE, ATTR_UINT_NATIVE, false, false},
        {SQL_ATTR_PACKET_SIZE, ATTR_UINT32, false, false},
        {SQL_ATTR_CONNECTION_TIMEOUT, ATTR_UINT32, false, false},
        {SQL_ATTR_ANSI_APP, ATTR_INT32, false, false},
        {SQL_ATTR_RESET_CONNECTION, ATTR_UINT32, false, true},
        {SQL_ATTR_ASYNC_DBC_FUNCTIONS_ENABLE, ATTR_UINT32, false, true},
        {SQL_ATTR_CONNECTION_DEAD, ATTR_UINT32, true, false},
        {SQL_ATTR_AUTO_IPD, ATTR_UINT32, true, false},
        {SQL_ATTR_METADATA_ID, ATTR_UINT32, false, true},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.m_id);
        EXPECT_TRUE(Conn().IsConnectionAttribute(row.m_id));
        EXPECT_EQ(row.m_type, Conn().GetAttributeType(row.m_id));
        EXPECT_EQ(row.m_readOnly, Conn().IsReadOnlyAttribute(row.m_id));
        EXPECT_EQ(row.m_nonDSI, Conn().IsNonDSIAttribute(row.m_id));
        // Null is the good answer: the lookup finds an entry only for an id that is known and
        // refused.
        EXPECT_EQ(nullptr, Conn().FindNotImplementedAttribute(row.m_id));
    }
    // The driver manager's own (tracing, cursor library), distributed transactions, the pooling
    // token and asynchronous notification are known and refused.
    for (std::int32_t id : {SQL_ATTR_TRACE, SQL_ATTR_TRACEFILE, SQL_ATTR_ODBC_CURSORS, 118, 119, 120,
                            121, SQL_ATTR_ENLIST_IN_DTC})
    {
        SCOPED_TRACE(id);
        // Refused ids still count as connection attributes, so this answer alone does not say that
        // an attribute can be used; FindNotImplementedAttribute has to be asked too.
        EXPECT_TRUE(Conn().IsConnectionAttribute(id));
        EXPECT_NE(nullptr, Conn().FindNotImplementedAttribute(id));
    }
    // Only in the DSI map (connection string, refresh model), or a statement attribute.
    for (std::int32_t id : {122, 123, SQL_ATTR_CURSOR_TYPE})
    {
        SCOPED_TRACE(id);
        EXPECT_FALSE(Conn().IsConnectionAttribute(id));
        // As with the statement table, an unknown id makes the type lookup throw, even when the id
        // is a valid one for a statement, such as SQL_ATTR_CURSOR_TYPE.
        EXPECT_THROW(Conn().GetAttributeType(id), ErrorException);
    }
}

// C data views and the pool that hands them out again, re-typed.
#include "Support/Exceptions/ErrorException.h"
#include "Support/TypedDataWrapper/SqlCDataPool.h"
#include "Support/TypedDataWrapper/SqlCTypeMetadataFactory.h"
#include "TypedDataTestSupport.h"

#include <sqlext.h>

using namespace Quarn::Support;

namespace {

class SqlCDataPoolTest : public QuarnTest::TypedDataTest {
protected:
  // Must stay ahead of the pool, which is built from it. Members are destroyed in reverse order,
  // so the factory also outlives the pool.
  SqlCTypeMetadataFactory m_factory;
  SqlCDataPool m_pool{m_factory};
};

}  // namespace

TEST_F(SqlCDataPoolTest, ReleasedViewsComeBackRetypedLastInFirstOut) {
  AutoPtr<SqlCData> a = m_pool.Get(SQL_C_CHAR);
  AutoPtr<SqlCData> b = m_pool.Get(SQL_C_CHAR);
  // Release empties the AutoPtr, so the addresses are noted now to recognize the views later.
  SqlCData* const first = a.Get();
  SqlCData* const second = b.Get();
  EXPECT_NE(first, second);
  unsigned char buffer[16];
  // Gives each field a value other than its default, so that the checks after re-typing can tell a
  // reset field from a kept one.
  b->SetData(buffer);
  b->SetOffset(4);
  b->SetLength(12);
  b->SetConvertedLength(3);
  b->SetNull(true);

  // b goes back last and must therefore come out first, before a.
  m_pool.Release(a);
  m_pool.Release(b);
  EXPECT_TRUE(a.IsNull());
  EXPECT_TRUE(b.IsNull());

  AutoPtr<SqlCData> again = m_pool.Get(SQL_C_SLONG);
  EXPECT_EQ(second, again.Get());
  EXPECT_EQ(SQL_C_SLONG, again->GetMetadata()->GetSqlCType());
  EXPECT_EQ(TDW_C_SLONG, again->GetMetadata()->GetTDWType());
  EXPECT_EQ(nullptr, again->GetData());
  EXPECT_EQ(0, again->GetOffset());
  EXPECT_EQ(0, again->GetConvertedLength());
  EXPECT_FALSE(again->IsNull());
  // The length is the parameter layer's to set; re-typing keeps it.
  EXPECT_EQ(12, again->GetLength());
  AutoPtr<SqlCData> next = m_pool.Get(SQL_C_DOUBLE);
  EXPECT_EQ(first, next.Get());
}

TEST_F(SqlCDataPoolTest, RetypingToTheSameTypeKeepsTheDescriptionAndRestoresItsDefaults) {
  AutoPtr<SqlCData> view = m_pool.Get(SQL_C_NUMERIC);
  SqlCTypeMetadata* metadata = view->GetMetadata();
  metadata->SetPrecision(10);
  metadata->SetScale(4);
  metadata->SetLengthOrIntervalPrecision(7);
  m_pool.Release(view);

  view = m_pool.Get(SQL_C_NUMERIC);
  // The same address shows that the description was reused. The values set above must not leak to
  // the next user, so they return to 38, 0 and 38.
  EXPECT_EQ(metadata, view->GetMetadata());
  EXPECT_EQ(38, metadata->GetPrecision());
  EXPECT_EQ(0, metadata->GetScale());
  EXPECT_EQ(38u, metadata->GetLengthOrIntervalPrecision());
}

TEST_F(SqlCDataPoolTest, DetachingForgetsOnlyTheBuffer) {
  SqlCData view(m_factory, SQL_C_BINARY);
  unsigned char buffer[8];
  view.SetData(buffer);
  view.SetOffset(2);
  view.SetLength(6);
  view.SetConvertedLength(5);
  view.DetachBuffer();
  EXPECT_EQ(nullptr, view.GetData());
  EXPECT_EQ(2, view.GetOffset());
  EXPECT_EQ(6, view.GetLength());
  EXPECT_EQ(5, view.GetConvertedLength());
}

TEST_F(SqlCDataPoolTest, AViewThatCannotBeRetypedIsDropped) {
  // The pool is still empty, so this failure comes from making a new view, not from re-typing an
  // old one.
  EXPECT_THROW(m_pool.Get(12), ErrorException);
  AutoPtr<SqlCData> a = m_pool.Get(SQL_C_CHAR);
  AutoPtr<SqlCData> b = m_pool.Get(SQL_C_CHAR);
  SqlCData* const kept = a.Get();
  m_pool.Release(a);
  m_pool.Release(b);
  // The last view released fails to re-type and is freed; the one before it remains.
  EXPECT_THROW(m_pool.Get(12), ErrorException);
  AutoPtr<SqlCData> next = m_pool.Get(SQL_C_BIT);
  EXPECT_EQ(kept, next.Get());
  EXPECT_EQ(TDW_C_BIT, next->GetMetadata()->GetTDWType());
}

TEST_F(SqlCDataPoolTest, TheDefaultPoolUsesTheProcessWideFactory) {
  // The default constructor needs this instance, so it has to be set first.
  SingletonWrapperT<SqlCTypeMetadataFactory>::SetInstance(new SqlCTypeMetadataFactory());
  {
    // The inner scope ends the pool before the factory it uses is destroyed.
    SqlCDataPool pool;
    EXPECT_EQ(TDW_C_WCHAR, pool.Get(SQL_C_WCHAR)->GetMetadata()->GetTDWType());
  }
  SingletonWrapperT<SqlCTypeMetadataFactory>::DestroyInstance();
  // A pool made as a local object does not register itself as the shared instance.
  EXPECT_EQ(nullptr, SqlCDataPool::s_poolInstance);
}

TEST_F(SqlCDataPoolTest, MisuseStopsTheProcess) {
  AutoPtr<SqlCData> empty;
  EXPECT_DEATH(m_pool.Release(empty), "in_data.IsNull");
  // Needs the process-wide factory to be unset, which is why the test above destroys its instance.
  EXPECT_DEATH(SqlCDataPool(), "s_instance");
}

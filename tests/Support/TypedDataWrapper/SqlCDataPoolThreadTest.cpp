// Two threads taking views from one pool and giving them back.
#include "Support/TypedDataWrapper/SqlCDataPool.h"
#include "Support/TypedDataWrapper/SqlCTypeMetadataFactory.h"
#include "TypedDataTestSupport.h"

#include <sqlext.h>

#include <thread>

using namespace Quarn::Support;

namespace {

class SqlCDataPoolThreadTest : public QuarnTest::TypedDataTest {};

}  // namespace

TEST_F(SqlCDataPoolThreadTest, ConcurrentGetAndRelease) {
  SqlCTypeMetadataFactory factory;
  SqlCDataPool pool(factory);
  const std::int16_t types[] = {SQL_C_CHAR, SQL_C_SLONG, SQL_C_DOUBLE, SQL_C_TYPE_TIMESTAMP};
  auto work = [&](int in_seed) {
    for (int i = 0; i < 2000; ++i) {
      const std::int16_t type = types[(i + in_seed) % 4];
      AutoPtr<SqlCData> view = pool.Get(type);
      ASSERT_EQ(type, view->GetMetadata()->GetSqlCType());
      view->SetLength(i);
      pool.Release(view);
    }
  };
  std::thread other(work, 1);
  work(2);
  other.join();
  // At most one view per thread was ever out at once.
  AutoPtr<SqlCData> a = pool.Get(SQL_C_CHAR);
  AutoPtr<SqlCData> b = pool.Get(SQL_C_CHAR);
  EXPECT_NE(a.Get(), b.Get());
}

// The DSI environment's properties when memory runs short: a failed setting leaves every
// property as it was, and replacing a property the environment holds needs no memory at all (a
// driver manager that goes on after a refused SQLSetEnvAttr must not find the property gone).
#include "DSICoreTestSupport.h"
#include "ThreadAllocationFailure.h"

#include <new>

using namespace Quarn::DSI;
using namespace DSICoreTest;
using Quarn::Support::AttributeData;
using Quarn::Support::AutoPtr;
using Quarn::Test::ThreadAllocationFailure;

namespace {

class DSIEnvironmentShortageTest : public testing::Test {
protected:
  DSIEnvironmentShortageTest()
      : m_driver((UseSettings(m_directory, ""), new TestDriver())),
        m_environment(m_driver->CreateEnvironment()) {}
  TempDir m_directory;
  AutoPtr<TestDriver> m_driver;
  AutoPtr<IEnvironment> m_environment;
};

TEST_F(DSIEnvironmentShortageTest, ReplacingAHeldPropertyNeedsNoMemory) {
  for (std::int32_t version : {2, 380, 3}) {
    AttributeData* value = AttributeData::MakeNewInt32AttributeData(version);
    ThreadAllocationFailure failure(1, ThreadAllocationFailure::FROM_THEN_ON);
    m_environment->SetProperty(DSI_ENV_ODBC_VERSION, value);
    EXPECT_FALSE(failure.HasFailed()) << version;
    failure.Lift();
    EXPECT_EQ(version, m_environment->GetProperty(DSI_ENV_ODBC_VERSION)->GetInt32Value());
  }
}

TEST_F(DSIEnvironmentShortageTest, AFailedNewPropertyChangesNothing) {
  // Every allocation of the setting in turn; the value is taken and freed either way (the
  // address sanitizer checks that nothing leaks).
  for (std::size_t nth = 1;; ++nth) {
    AttributeData* value = AttributeData::MakeNewInt32AttributeData(7);
    bool failed = false;
    {
      ThreadAllocationFailure failure(nth);
      try {
        m_environment->SetProperty(DSI_ENV_API_KIND, value);
      } catch (const std::bad_alloc&) {
      }
      failed = failure.HasFailed();
    }
    EXPECT_EQ(3, m_environment->GetProperty(DSI_ENV_ODBC_VERSION)->GetInt32Value()) << nth;
    EXPECT_EQ(1u, m_environment->GetProperty(DSI_ENV_OUTPUT_NTS)->GetUInt32Value()) << nth;
    if (!failed) {
      EXPECT_EQ(7, m_environment->GetProperty(DSI_ENV_API_KIND)->GetInt32Value());
      break;
    }
    EXPECT_EQ("DSIEnvPropNotFound",
              CatchError([&] { m_environment->GetProperty(DSI_ENV_API_KIND); }).m_key)
        << nth;
  }
}

}  // namespace

// A memory requester's context for the memory manager tests.
#ifndef QUARN_TESTS_DSI_CORE_MEMORYTESTSUPPORT_H
#define QUARN_TESTS_DSI_CORE_MEMORYTESTSUPPORT_H

#include "DSI/IMemoryContext.h"

namespace DSICoreTest {

class MemoryContext : public Quarn::DSI::IMemoryContext {
public:
  explicit MemoryContext(std::uint32_t in_waitTime = 0) : m_waitTime(in_waitTime) {}
  const bool& IsCancelled() override { return m_cancelled; }
  // The object's own address serves as the id, so two contexts alive at the same time never share
  // one.
  const void* GetQueryID() override { return this; }
  std::uint32_t GetWaitTime() override { return m_waitTime; }

  // IsCancelled returns a reference to this flag, so a caller holding that reference sees a change
  // the test makes later.
  bool m_cancelled = false;

private:
  std::uint32_t m_waitTime;
};

}  // namespace DSICoreTest

#endif

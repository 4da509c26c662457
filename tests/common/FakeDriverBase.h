// An IDriver whose operations beyond the log, location and message source do nothing, for
// tests that register a driver only so that logging and messages find one.
#ifndef QUARN_TESTS_COMMON_FAKEDRIVERBASE_H
#define QUARN_TESTS_COMMON_FAKEDRIVERBASE_H

#include "DSI/DSIDriverSingleton.h"
#include "DSI/IDriver.h"
#include "DSI/IEnvironment.h"
#include "DSI/UtilityFactory.h"

namespace QuarnTest {

class FakeDriverBase : public Quarn::DSI::IDriver {
public:
  Quarn::Support::AutoPtr<Quarn::DSI::IEnvironment> CreateEnvironment() override {
    return Quarn::Support::AutoPtr<Quarn::DSI::IEnvironment>();
  }
  Quarn::Support::ThreadEventHandler GetEventHandler() override { return nullptr; }
  std::uint64_t GetInstanceID() override { return m_instanceId; }
  void SetInstanceID(std::uint64_t in_instanceId) override { m_instanceId = in_instanceId; }
  Quarn::Support::AttributeData* GetProperty(Quarn::DSI::DSIDriverPropertyKey) override {
    return nullptr;
  }
  bool IsDriverUnloading() override { return m_isUnloading; }
  void SetDriverUnloadingFlag() override { m_isUnloading = true; }
  Quarn::Support::AutoPtr<Quarn::Support::UtilityFactory> CreateUtilityFactory() override {
    return Quarn::Support::AutoPtr<Quarn::Support::UtilityFactory>(
        new Quarn::Support::UtilityFactory());
  }
  Quarn::Support::AutoPtr<Quarn::Support::ICredentialFactory> CreateCredentialFactory() override {
    return Quarn::Support::AutoPtr<Quarn::Support::ICredentialFactory>();
  }

private:
  std::uint64_t m_instanceId = 0;
  bool m_isUnloading = false;
};

// The process-wide driver while it lives, found at in_location (where the message reader
// looks without a settings file), with no log and no message source of its own.
class RegisteredFakeDriver : public FakeDriverBase {
public:
  explicit RegisteredFakeDriver(const Quarn::Support::quarn_wstring& in_location)
      : m_location(in_location) {
    Quarn::DSI::DSIDriverSingleton::SetDSIDriver(this);
  }
  ~RegisteredFakeDriver() override { Quarn::DSI::DSIDriverSingleton::SetDSIDriver(nullptr); }
  Quarn::Support::ILogger* GetDriverLog() override { return nullptr; }
  const Quarn::Support::quarn_wstring& GetDriverLocation() override { return m_location; }
  Quarn::Support::SharedPtr<Quarn::Support::IMessageSource> GetMessageSource() override {
    return Quarn::Support::SharedPtr<Quarn::Support::IMessageSource>();
  }

private:
  Quarn::Support::quarn_wstring m_location;
};

}  // namespace QuarnTest

#endif

// A real DSI driver, environment and connection under the descriptors, a message source that
// answers every key with the key itself (so a diagnostic's text names its key), and readers of
// a descriptor's diagnostics.
#ifndef QUARN_TESTS_ODBC_DESCRIPTOR_DESCRIPTORTESTSUPPORT_H
#define QUARN_TESTS_ODBC_DESCRIPTOR_DESCRIPTORTESTSUPPORT_H

#include "ConnectionTestSupport.h"

#include "Descriptor/Descriptor.h"
#include "Descriptor/IImplDescriptorOwner.h"
#include "Support/CriticalSection.h"
#include "Support/EncodingInfo.h"
#include "Support/Platform.h"
#include "Support/Exceptions/IMessageSource.h"
#include "Support/quarn_wstring.h"

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <string>
#include <vector>

namespace DescriptorTest {

using Quarn::Support::quarn_wstring;

class KeyMessageSource : public Quarn::Support::IMessageSource {
public:
  std::int32_t GetNativeErrorCode(const quarn_wstring&, std::int32_t) override { return 1; }
  void LoadMessage(const std::string&, const quarn_wstring& in_key, std::int32_t,
                   quarn_wstring& out_message) override {
    out_message = in_key;
  }
  void LoadMessage(const std::string&, const quarn_wstring& in_key, std::int32_t,
                   quarn_wstring& out_message, std::int32_t& out_code) override {
    out_message = in_key;
    out_code = 1;
  }
  void LoadMessage(const std::string&, const quarn_wstring& in_key, std::int32_t,
                   const std::vector<quarn_wstring>& in_parameters,
                   quarn_wstring& out_message) override {
    std::string text = in_key.GetAsUTF8();
    for (const quarn_wstring& parameter : in_parameters)
      text += "|" + parameter.GetAsUTF8();
    out_message = quarn_wstring(text.c_str());
  }
  void LoadMessage(const std::string& in_locale, const quarn_wstring& in_key,
                   std::int32_t in_component, const std::vector<quarn_wstring>& in_parameters,
                   quarn_wstring& out_message, std::int32_t& out_code) override {
    LoadMessage(in_locale, in_key, in_component, in_parameters, out_message);
    out_code = 1;
  }
};

// Text of ASCII code units in the driver manager's wide encoding.
inline std::string DecodeAscii(const unsigned char* in_units, std::size_t in_bytes) {
  const std::size_t unit = Quarn::Support::EncodingInfo::GetNumBytesInCodeUnit(
      quarn_wstring::s_driverManagerEncoding);
  std::string text;
  for (std::size_t i = 0; i + unit <= in_bytes; i += unit) {
    if (0 == in_units[i])
      break;
    text += static_cast<char>(in_units[i]);
  }
  return text;
}

// The first diagnostic record of a descriptor: its SQLSTATE and text ("" when there is none).
struct Diagnostic {
  std::string m_state;
  std::string m_text;
};

inline Diagnostic FirstDiagnostic(Quarn::ODBC::Descriptor& in_descriptor) {
  unsigned char state[6 * 4] = {};
  unsigned char text[512 * 4] = {};
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  Diagnostic result;
  if (SQL_SUCCESS == in_descriptor.GetDiagManager().SQLGetDiagRecW(
                         1, reinterpret_cast<SQLWCHAR*>(state), &native,
                         reinterpret_cast<SQLWCHAR*>(text), 512, &length)) {
    result.m_state = DecodeAscii(state, sizeof(state));
    result.m_text = DecodeAscii(text, sizeof(text));
  }
  return result;
}

// The statement side the implementation descriptors ask.
class FakeOwner : public Quarn::ODBC::IImplDescriptorOwner {
public:
  explicit FakeOwner(Quarn::DSI::IConnection& in_connection) : m_connection(in_connection) {}
  Quarn::Support::CriticalSection& GetCriticalSection() override { return m_lock; }
  Quarn::ODBC::Connection* GetParentConnection() override { return nullptr; }
  Quarn::DSI::IConnection& GetDSIConnection() override { return m_connection; }
  std::uint32_t GetODBCVersion() override { return m_odbcVersion; }
  bool IsUsingBookmarks() override { return m_usesBookmarks; }

  Quarn::Support::CriticalSection m_lock;
  Quarn::DSI::IConnection& m_connection;
  std::uint32_t m_odbcVersion = SQL_OV_ODBC3;
  bool m_usesBookmarks = false;
};

// The driver manager's wide encoding is set before anything reads it (each test runs in its
// own process, so each may choose its own).
class DescriptorFixture : public testing::Test {
protected:
  explicit DescriptorFixture(Quarn::Support::EncodingType in_encoding =
                                 Quarn::Support::ENC_UTF16_LE)
      : m_platform(in_encoding),
        m_ready((DSICoreTest::UseSettings(m_directory, ""), true)),
        m_environment(&m_driver),
        m_connection(&m_environment),
        m_owner(m_connection) {}

  // The platform for one test, made after the driver manager's encoding is set: its wide-string
  // converter takes that encoding when first used and keeps it, so a test of another encoding
  // after this one needs a platform of its own.
  struct EncodingPlatform {
    explicit EncodingPlatform(Quarn::Support::EncodingType in_encoding) {
      quarn_wstring::SetDriverManagerEncoding(in_encoding);
      Quarn::Support::Platform::InitializePlatform(false);
    }
    ~EncodingPlatform() { Quarn::Support::Platform::UninitializePlatform(); }
  };

  EncodingPlatform m_platform;
  DSICoreTest::TempDir m_directory;
  bool m_ready;
  DSICoreTest::TestDriver m_driver;
  DSICoreTest::TestEnvironment m_environment;
  DSICoreTest::TestConnection m_connection;
  KeyMessageSource m_messages;
  FakeOwner m_owner;
};

}  // namespace DescriptorTest

#endif

// A driver, environment and connection for the catalog road, with the platform started, and
// helpers that write a catalog cell into a filter's or a result's buffer.
#ifndef QUARN_TESTS_DSI_CLIENT_METADATATESTSUPPORT_H
#define QUARN_TESTS_DSI_CLIENT_METADATATESTSUPPORT_H

#include "../Core/ConnectionTestSupport.h"

#include "DSI/DSIEnvPropertyKey.h"
#include "DSI/DSIMetadataFilters.h"
#include "Support/AttributeData.h"
#include "Support/IWStringConverter.h"
#include "Support/Platform.h"
#include "Support/TypedDataWrapper/SqlData.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace MetadataTest {

using Quarn::Support::quarn_wstring;

// UTF-8 text, or NULL for a null pointer.
inline quarn_wstring U(const char* in_text) {
  // The length comes from strlen, so the text ends at its first zero byte. An empty string takes
  // the first branch and stays apart from the null pointer, which gives a default-made string.
  return in_text ? quarn_wstring(reinterpret_cast<const unsigned char*>(in_text),
                                 static_cast<int>(std::strlen(in_text)),
                                 Quarn::Support::ENC_UTF8)
                 : quarn_wstring();
}

// Writes a character cell (NULL for a null pointer) the way a source would.
inline void SetCell(Quarn::Support::SqlData& io_data, const char* in_text) {
  if (!in_text) {
    io_data.SetNull(true);
    return;
  }
  const quarn_wstring text = U(in_text);
  // The cell's own metadata decides the encoding, so the same call serves narrow and wide columns.
  const Quarn::Support::EncodingType encoding = io_data.GetMetadata()->GetEncoding();
  Quarn::Support::IWStringConverter* converter =
      Quarn::Support::Platform::GetInstance()->GetWStringConverter();
  // Measured in the target encoding, since the UTF-8 length would be wrong for a wide cell.
  // SetLength then runs before GetBuffer, so the pointer written through is fetched after the cell
  // knows its size.
  const int length = converter->GetLengthAsEncoding(text, encoding);
  io_data.SetNull(false);
  io_data.SetLength(static_cast<std::uint32_t>(length));
  bool truncated = false;
  converter->ConvertFromWString(text, io_data.GetBuffer(), length, encoding, truncated);
  // A fatal assertion leaves only this helper; the calling test goes on and is marked failed.
  ASSERT_FALSE(truncated);
}

// The value is ignored when the cell is NULL. Otherwise exactly two bytes are written and no
// length is set, so the cell must be of a two-byte integer type.
inline void SetCell(Quarn::Support::SqlData& io_data, std::int16_t in_value, bool in_isNull) {
  io_data.SetNull(in_isNull);
  if (!in_isNull)
    std::memcpy(io_data.GetBuffer(), &in_value, sizeof(in_value));
}

class CatalogFixture : public testing::Test {
protected:
  // The platform is started once for the suite and must be up before a fixture object is made,
  // because the members below are built on it.
  static void SetUpTestSuite() { ASSERT_TRUE(Quarn::Support::Platform::InitializePlatform(false)); }
  static void TearDownTestSuite() { Quarn::Support::Platform::UninitializePlatform(); }

  // Members are built in the order of their declaration, not of this list: the directory, then the
  // settings through the comma expression, then the driver, the environment and the connection.
  // Each later object takes a pointer to the one before it.
  CatalogFixture()
      : m_ready((DSICoreTest::UseSettings(m_directory, ""), true)),
        m_environment(&m_driver),
        m_connection(&m_environment) {
    // Tests start from kind 0; one that needs another host kind calls SetApiKind again, as the OLE
    // DB engine test does with 3.
    SetApiKind(0);
  }

  void SetApiKind(std::int32_t in_kind) {
    m_environment.SetProperty(static_cast<Quarn::DSI::DSIEnvPropertyKey>(4),
                              Quarn::Support::AttributeData::MakeNewInt32AttributeData(in_kind));
  }
  void SetOdbcVersion(std::int32_t in_version) {
    m_environment.SetProperty(Quarn::DSI::DSI_ENV_ODBC_VERSION,
                              Quarn::Support::AttributeData::MakeNewInt32AttributeData(in_version));
  }

  DSICoreTest::TempDir m_directory;
  // Exists to run UseSettings at the right moment. It must stay between the directory and the
  // driver, or the driver would be built before its settings are in place.
  bool m_ready;
  DSICoreTest::TestDriver m_driver;
  DSICoreTest::TestEnvironment m_environment;
  DSICoreTest::TestConnection m_connection;
};

// The filter kind as a short name.
inline std::string KindOf(const Quarn::DSI::DSIMetadataFilter* in_filter) {
  using namespace Quarn::DSI;
  // The first cast that succeeds wins, so a class derived from another one listed here would have
  // to be tested before its base. A null pointer fails each cast and gives "?".
  if (dynamic_cast<const IDMetadataFilter*>(in_filter)) return "ID";
  if (dynamic_cast<const IsNullOrEmptyMetadataFilter*>(in_filter)) return "NE";
  if (dynamic_cast<const OAMetadataFilter*>(in_filter)) return "OA";
  if (dynamic_cast<const PVMetadataFilter*>(in_filter)) return "PV";
  if (dynamic_cast<const VLMetadataFilter*>(in_filter)) return "VL";
  if (dynamic_cast<const SmallIntMetadataFilter*>(in_filter)) return "SI";
  return "?";
}

// Deletes the filters of a list on scope exit.
struct FilterListGuard {
  // Keeps a reference, so the list has to be declared before the guard and outlive it.
  explicit FilterListGuard(Quarn::DSI::DSIMetadataFilterList& io_list) : m_list(io_list) {}
  ~FilterListGuard() {
    for (Quarn::DSI::DSIMetadataFilter* filter : m_list)
      delete filter;
    // Emptied after the deletes, so the list does not keep dangling pointers.
    m_list.clear();
  }
  Quarn::DSI::DSIMetadataFilterList& m_list;
};

}  // namespace MetadataTest

#endif

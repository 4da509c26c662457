// What the typed-data objects expect the bootstrap to have done: the process-wide type
// utilities registered and the process encodings chosen.
#ifndef QUARN_TESTS_SUPPORT_TYPEDDATAWRAPPER_TYPEDDATATESTSUPPORT_H
#define QUARN_TESTS_SUPPORT_TYPEDDATAWRAPPER_TYPEDDATATESTSUPPORT_H

#include "Support/SingletonWrapperT.h"
#include "Support/TypedDataWrapper/SqlCDataTypeUtilities.h"
#include "Support/TypedDataWrapper/SqlDataTypeUtilities.h"
#include "Support/quarn_wstring.h"

#include <gtest/gtest.h>

namespace QuarnTest {

// unixODBC hands wide text over as UTF-16LE, iODBC as UTF-32LE; the tests pick unixODBC's.
class TypedDataTest : public testing::Test {
protected:
  using quarn_wstring = Quarn::Support::quarn_wstring;

  TypedDataTest() {
    quarn_wstring::s_appCharEncoding = Quarn::Support::ENC_UTF8;
    quarn_wstring::SetDriverManagerEncoding(Quarn::Support::ENC_UTF16_LE);
    quarn_wstring::SetDatabaseCharEncoding(Quarn::Support::ENC_UTF8);
    quarn_wstring::SetDatabaseWCharEncoding(Quarn::Support::ENC_UTF16_LE);
    Quarn::Support::SingletonWrapperT<Quarn::Support::SqlDataTypeUtilities>::SetInstance(
        new Quarn::Support::SqlDataTypeUtilities());
    Quarn::Support::SingletonWrapperT<Quarn::Support::SqlCDataTypeUtilities>::SetInstance(
        new Quarn::Support::SqlCDataTypeUtilities());
  }

  ~TypedDataTest() override {
    Quarn::Support::SingletonWrapperT<Quarn::Support::SqlCDataTypeUtilities>::DestroyInstance();
    Quarn::Support::SingletonWrapperT<Quarn::Support::SqlDataTypeUtilities>::DestroyInstance();
  }
};

}  // namespace QuarnTest

#endif

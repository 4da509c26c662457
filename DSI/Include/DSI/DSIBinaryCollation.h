// The binary collation "BINARY": byte-wise comparison after trailing blanks are removed.
#ifndef QUARN_DSI_DSIBINARYCOLLATION_H
#define QUARN_DSI_DSIBINARYCOLLATION_H

#include "DSI/ICollation.h"

namespace Quarn {
namespace DSI {

// Declares no data members, so an instance adds no state of its own.
class DSIBinaryCollation : public ICollation {
public:
    static constexpr const wchar_t* NAME = L"BINARY";

    bool IsEqual(const ICollation& in_other) const override;

    // Returned by reference, so the string must outlive the call and cannot be a local.
    const Support::quarn_wstring& GetCollationName() const override;

    const Support::TDWGuid& GetTypeID() const override;

    Support::AutoPtr<ICollator> CreateCollator(Support::EncodingType in_encoding) const override;

    // Pattern and escape each come with an explicit length.
    Support::AutoPtr<ILikeMatcher>
    CreateLikeMatcher(const unsigned char* in_pattern, std::uint32_t in_patternLength,
                      const unsigned char* in_escape, std::uint32_t in_escapeLength,
                      Support::EncodingType in_encoding) const override;

    // Values that differ only in trailing blanks compare equal, so they must also hash alike.
    Support::AutoPtr<Support::IHasher>
    CreateHasher(Support::EncodingType in_encoding) const override;
};

}
}

#endif

// How character values held as raw bytes in a known encoding compare, LIKE-match and hash.
#ifndef QUARN_DSI_ICOLLATION_H
#define QUARN_DSI_ICOLLATION_H

#include "Support/AutoPtr.h"
#include "Support/EncodingType.h"
#include "Support/IHasher.h"
#include "Support/ThreadSafeSharedObject.h"
#include "Support/TypedDataWrapper/TDWGuid.h"
#include "Support/quarn_wstring.h"

#include <cstdint>

namespace Quarn {
namespace DSI {

// Compares two byte strings of one encoding.
class ICollator {
public:
    virtual ~ICollator() {}

    // Negative, 0 or positive.
    virtual int Compare(const unsigned char* in_string1, std::uint32_t in_length1,
                        const unsigned char* in_string2, std::uint32_t in_length2) const = 0;
};

// One compiled LIKE pattern, matched against many values.
class ILikeMatcher {
public:
    virtual ~ILikeMatcher() {}

    virtual bool Match(const void* in_value, std::uint32_t in_valueLength) const = 0;
};

// Shared through SharedPtr. A collator or matcher may keep conversion buffers, so every user
// asks for an instance of its own.
class ICollation : public Support::ThreadSafeSharedObject {
public:
    virtual bool IsEqual(const ICollation& in_other) const = 0;

    virtual const Support::quarn_wstring& GetCollationName() const = 0;

    virtual const Support::TDWGuid& GetTypeID() const = 0;

    virtual Support::AutoPtr<ICollator> CreateCollator(Support::EncodingType in_encoding) const = 0;

    // An escape length of 0 means the pattern has no escape character. Throws ErrorException
    // 22019 ("InvalidEscapeChar") or 22025 ("InvalidEscapeSequence").
    virtual Support::AutoPtr<ILikeMatcher>
    CreateLikeMatcher(const unsigned char* in_pattern, std::uint32_t in_patternLength,
                      const unsigned char* in_escape, std::uint32_t in_escapeLength,
                      Support::EncodingType in_encoding) const = 0;

    virtual Support::AutoPtr<Support::IHasher>
    CreateHasher(Support::EncodingType in_encoding) const = 0;
};

}
}

#endif

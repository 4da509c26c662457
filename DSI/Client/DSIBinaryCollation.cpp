/*
 * Acts as the factory for byte-wise collation: it makes the collator, LIKE matcher and hasher for
 * one encoding and identifies the collation by a fixed type ID. Each Create call returns a new
 * object owned by the caller.
 */
#include "DSI/DSIBinaryCollation.h"

#include "Client/DSIBinaryCollator.h"
#include "Client/DSIBinaryLikeMatcher.h"
#include "DSI/DSIHashers.h"
#include "Support/NeverDestroyed.h"

namespace Quarn {
namespace DSI {

using Support::AutoPtr;

namespace {

const Support::TDWGuid& BinaryCollationTypeId()
{
    static const Support::TDWGuid g_dsiBinaryCollationTypeID("2AD49772-9E07-4671-8B5E-957A00EA36C7",
                                                             true);
    return g_dsiBinaryCollationTypeID;
}

}

bool DSIBinaryCollation::IsEqual(const ICollation& in_other) const
{
    // Identity goes by type ID, so two separate instances are equal, and so is any other collation
    // that reports this ID.
    return in_other.GetTypeID() == BinaryCollationTypeId();
}

const Support::quarn_wstring& DSIBinaryCollation::GetCollationName() const
{
    static const Support::NeverDestroyed<Support::quarn_wstring> s_name(NAME);
    return s_name.Get();
}

const Support::TDWGuid& DSIBinaryCollation::GetTypeID() const
{
    return BinaryCollationTypeId();
}

AutoPtr<ICollator> DSIBinaryCollation::CreateCollator(Support::EncodingType in_encoding) const
{
    return AutoPtr<ICollator>(new DSIBinaryCollator(in_encoding));
}

// The matcher copies the pattern without its escapes, so both buffers need to last only for this
// call. An invalid escape throws from here.
AutoPtr<ILikeMatcher> DSIBinaryCollation::CreateLikeMatcher(const unsigned char* in_pattern,
                                                            std::uint32_t in_patternLength,
                                                            const unsigned char* in_escape,
                                                            std::uint32_t in_escapeLength,
                                                            Support::EncodingType in_encoding) const
{
    return AutoPtr<ILikeMatcher>(new DSIBinaryLikeMatcher(in_pattern, in_patternLength, in_escape,
                                                          in_escapeLength, in_encoding));
}

AutoPtr<Support::IHasher> DSIBinaryCollation::CreateHasher(Support::EncodingType in_encoding) const
{
    // Values that compare equal must hash alike. The collator ignores trailing blanks, so the
    // hasher has to ignore them too.
    return AutoPtr<Support::IHasher>(new DSIBinaryHasherWithRightTrimmer(in_encoding));
}

}
}

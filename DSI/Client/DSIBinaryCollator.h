// Byte-wise comparison of two values of one encoding, trailing blanks ignored.
#ifndef QUARN_DSI_CLIENT_DSIBINARYCOLLATOR_H
#define QUARN_DSI_CLIENT_DSIBINARYCOLLATOR_H

#include "DSI/ICollation.h"
#include "Support/RightTrimmer.h"

namespace Quarn {
namespace DSI {

class DSIBinaryCollator : public ICollator {
public:
    explicit DSIBinaryCollator(Support::EncodingType in_encoding);

    int Compare(const unsigned char* in_string1, std::uint32_t in_length1,
                const unsigned char* in_string2, std::uint32_t in_length2) const override;

protected:
    // The value without its trailing blank code units. A value that ends in part of a code
    // unit keeps its length: that part is no blank, and nothing past the length is read.
    static Support::RightTrimmer::View TrimBlanks(Support::RightTrimmer& io_trimmer,
                                                  const unsigned char* in_data,
                                                  std::uint32_t in_length,
                                                  std::uint32_t in_unitSize);

    Support::EncodingType m_encoding;
    std::uint32_t m_unitSize;

private:
    // One per operand: a converting trimmer returns its result in a buffer that its next call
    // overwrites.
    Support::AutoPtr<Support::RightTrimmer> m_trimmer1;
    Support::AutoPtr<Support::RightTrimmer> m_trimmer2;
};

}
}

#endif

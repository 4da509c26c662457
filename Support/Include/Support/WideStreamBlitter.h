// The stream converter for pairs whose bytes need no change: copies them.
#ifndef QUARN_SUPPORT_WIDESTREAMBLITTER_H
#define QUARN_SUPPORT_WIDESTREAMBLITTER_H

#include "Support/AbstractWideStreamConverter.h"

namespace Quarn {
namespace Support {

class WideStreamBlitter : public AbstractWideStreamConverter {
public:
    WideStreamBlitter(EncodingType in_sourceEncoding, EncodingType in_targetEncoding,
                      bool in_nulTerminateTarget)
        : AbstractWideStreamConverter(in_sourceEncoding, in_targetEncoding, in_nulTerminateTarget)
    {
    }

protected:
    void DoConvert() override;
    void DoConvertWithNul() override;

private:
    // Copies as much of the source as in_room bytes take.
    void Copy(long long in_room);
};

}  // namespace Support
}  // namespace Quarn

#endif

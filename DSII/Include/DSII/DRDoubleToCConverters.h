// A DOUBLE fetched into character buffers as its %.16g text (16 significant digits), for the
// connections that ask for it in place of the standard text of 15 digits.
#ifndef QUARN_DSII_DRDOUBLETOCCONVERTERS_H
#define QUARN_DSII_DRDOUBLETOCCONVERTERS_H

#include "Support/EncodingType.h"
#include "Support/TypedDataWrapper/ISqlToCConverter.h"

#include <cstdint>
#include <string>

namespace Quarn {
namespace Support {
class ILogger;
}

namespace Orvan {

/// The text of a double: "NaN", "INFINITY", "-INFINITY", or the C library's %.16g form.
std::string FormatDoubleText(double in_value);

/// Narrow text, one byte a character.
class DRDoubleToCCharConverter : public Support::ISqlToCConverter {
public:
    /// in_log is borrowed and may be null.
    explicit DRDoubleToCCharConverter(Support::ILogger* in_log);

    /// Writes as much of the text as the target's octet length holds with a terminator, and
    /// reports the whole text's length; a cut text gives a string-truncation result (01004).
    Support::AutoPtr<Support::ConversionResult> Convert(Support::SqlData& in_source,
                                                        Support::SqlCData& io_target) override;

private:
    Support::ILogger* m_log;
};

/// Wide text in the driver manager's wide encoding (UTF-16 or UTF-32), one code unit a
/// character; lengths count bytes.
class DRDoubleToCWCharConverter : public Support::ISqlToCConverter {
public:
    /// in_log is borrowed and may be null; the encoding is the driver manager's.
    explicit DRDoubleToCWCharConverter(Support::ILogger* in_log);
    DRDoubleToCWCharConverter(Support::ILogger* in_log, Support::EncodingType in_encoding);

    /// As the narrow converter, in code units of the encoding.
    Support::AutoPtr<Support::ConversionResult> Convert(Support::SqlData& in_source,
                                                        Support::SqlCData& io_target) override;

private:
    Support::ILogger* m_log;
    Support::EncodingType m_encoding;
};

}
}

#endif

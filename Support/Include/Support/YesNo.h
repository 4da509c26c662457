// The one reading of a yes/no setting, so that every such key of a connection string, a DSN or
// AdvancedProperties understands the same spellings and none turns a misspelling into "yes".
#ifndef QUARN_SUPPORT_YESNO_H
#define QUARN_SUPPORT_YESNO_H

#include <string>

namespace Quarn {
namespace Support {

// Surrounding blanks (" \v\n\t\r\f") are ignored, and so is ASCII letter case.
// Yes: 1, true, yes, y, t, on. No: the empty text, 0, false, no, n, f, off.
// Returns false, leaving out_value alone, for any other text.
bool ParseYesNo(const std::string& in_text, bool& out_value);

// The spellings of ParseYesNo for a message: "1, true, yes, y, t or on" and
// "0, false, no, n, f, off or an empty value".
const char* YesSpellings();
const char* NoSpellings();

}  // namespace Support
}  // namespace Quarn

#endif

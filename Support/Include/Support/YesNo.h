// The one reading of a yes/no setting, so that every such key of a connection string, a DSN or
// AdvancedProperties understands the same spellings and none turns a misspelling into "yes".
#ifndef QUARN_SUPPORT_YESNO_H
#define QUARN_SUPPORT_YESNO_H

#include <string>

namespace Quarn {
namespace Support {

// Surrounding blanks (" \v\n\t\r\f") are ignored, and so is ASCII letter case.
// Yes: 1, true, yes, y, t, on. No: 0, false, no, n, f, off, and the empty text, which the
// settings' readers pass over before this (an empty value gives no word: the default stays).
// Returns false, leaving out_value alone, for any other text.
bool ParseYesNo(const std::string& in_text, bool& out_value);

// The spellings of ParseYesNo for a message: "1, true, yes, y, t or on" and
// "0, false, no, n, f or off" (an empty value is no answer to name).
const char* YesSpellings();
const char* NoSpellings();

}  // namespace Support
}  // namespace Quarn

#endif

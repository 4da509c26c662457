// Recognises one SQL interval literal, plain (INTERVAL '1-2' YEAR TO MONTH) or in the ODBC
// escape form ({INTERVAL -'3' DAY(3)}), at the start of a text.
//
// The parse reads no more tokens than an LALR(1) parser of the literal grammar would: the
// literal is accepted as soon as it is complete, and whatever follows it is not looked at. So
// "INTERVAL '1' DAY garbage" is accepted as a DAY interval, and "INTERVAL '1' HOUR TO MINUTE(3)"
// without its precision.
#ifndef QUARN_SUPPORT_INTERVALPARSER_INTERVALPARSER_H
#define QUARN_SUPPORT_INTERVALPARSER_INTERVALPARSER_H

#include "Support/AutoPtr.h"
#include "Support/IntervalParser/IntervalData.h"
#include "Support/quarn_wstring.h"

#include <vector>

namespace Quarn {
namespace Support {

class IntervalScanner;

class IntervalParser {
public:
    /// Throws ErrorException ("GenErr1") when the scanner cannot be created.
    IntervalParser();

    ~IntervalParser();

    IntervalParser(const IntervalParser&) = delete;
    IntervalParser& operator=(const IntervalParser&) = delete;

    /// Resets out_intervalData, then fills it from the literal at the start of
    /// in_intervalString (NUL-terminated). Returns false when the text is not an acceptable
    /// literal; the fields then hold what was recognised before the failure.
    bool Parse(const char* in_intervalString, IntervalData& out_intervalData);

    /// The record of the last parse; stops the process before the first one.
    IntervalData* GetIntervalData() const;

    IntervalScanner* GetScanner() const { return m_scanner.Get(); }

private:
    bool ParseLiteral();

    IntervalData* m_intervalData;
    AutoPtr<IntervalScanner> m_scanner;

    /// "SUCCESS" after a success, one failure message after a failure.
    std::vector<quarn_wstring> m_errorMessages;
};

}
}

#endif

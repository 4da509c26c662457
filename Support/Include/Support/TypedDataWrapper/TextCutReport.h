// How the number text routines, which both directions share, report a text that does not fit
// whole.
#ifndef QUARN_SUPPORT_TYPEDDATAWRAPPER_TEXTCUTREPORT_H
#define QUARN_SUPPORT_TYPEDDATAWRAPPER_TEXTCUTREPORT_H

namespace Quarn {
namespace Support {

enum class TextCutReport
{
    /// Into a value the driver stores (a parameter, a SQL value): as each routine says, the
    /// length being the stored value's.
    AS_STORED,
    /// Into an application's buffer: string truncation (01004) and the length of the whole
    /// text, so that the application can tell that it was cut and how much it needs.
    AS_FETCHED
};

}
}

#endif

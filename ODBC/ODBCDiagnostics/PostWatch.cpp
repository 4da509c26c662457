/*
 * Keeps each thread's live watches in a linked stack, so that a noted error or warning reaches the
 * watches of the posting thread and no other.
 */
#include "ODBCDiagnostics/PostWatch.h"

namespace Quarn {
namespace ODBC {

namespace {

// The calling thread's innermost watch; each links to the one it nests in.
thread_local PostWatch* t_innermost = nullptr;

}

PostWatch::PostWatch(const DiagManager& in_area)
    : m_area(in_area),
      m_outer(t_innermost),
      m_isErrorPosted(false),
      m_isWarningPosted(false)
{
    t_innermost = this;
}

PostWatch::~PostWatch()
{
    // Watches must end in reverse order of their creation, on the same thread, or the chain would
    // keep a dead one.
    t_innermost = m_outer;
}

void PostWatch::NoteError(const DiagManager& in_area)
{
    Note(in_area, &PostWatch::m_isErrorPosted);
}

void PostWatch::NoteWarning(const DiagManager& in_area)
{
    Note(in_area, &PostWatch::m_isWarningPosted);
}

void PostWatch::Note(const DiagManager& in_area, bool PostWatch::*io_flag)
{
    for (PostWatch* watch = t_innermost; nullptr != watch; watch = watch->m_outer)
        if (&in_area == &watch->m_area)
            watch->*io_flag = true;
}

}
}

// How the dispatcher and the task objects reach one kind of handle object.
#ifndef QUARN_ODBC_TASKHANDLETRAITS_H
#define QUARN_ODBC_TASKHANDLETRAITS_H

namespace Quarn {
namespace ODBC {

// Specialised per handle kind (a class derived from ODBCTaskContainer). Each specialisation
// provides, all static:
//   THandle* MapHandle(void* in_handle)        the live object, or null for a null, unknown or
//                                               freed handle;
//   THandle* MapHandleIf(void* in_handle, <callable as bool(THandle&)> in_accept)
//                                               as MapHandle, null also when in_accept refuses
//                                               the object; in_accept runs where the object
//                                               cannot be released;
//   const char* const INVALID_HANDLE_MESSAGE    logged when MapHandle finds nothing;
//   Support::ILogger* GetLog()                  the driver log, or null; never throws;
//   const LogLevelReader& GetLogLevelReader()   GetLog()'s level, for the checks of every call;
//   Support::ThreadEventHandler GetEventHandler()   the DSI driver's event callback, or null;
//   void StartFunction(EventHandlerHelper&, THandle&)   reports a start with the DSI object;
//   void ClearDiagnostics(THandle&)             empties the handle's diagnostics area;
//   void PostError(THandle&, Support::ErrorException&)  appends one error record;
//   void PostShortage(THandle&) noexcept        posts the fixed record of a shortage of memory.
template <typename THandle>
struct TaskHandleTraits;

}
}

#endif

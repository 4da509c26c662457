// A dynamic library loaded at run time (or the running process itself) and the look-up of its
// symbols.
#ifndef QUARN_SUPPORT_SHAREDLIBRARY_H
#define QUARN_SUPPORT_SHAREDLIBRARY_H

#include "Support/quarn_wstring.h"

#include <string>
#include <vector>

namespace Quarn {
namespace Support {

class ILogger;

class SharedLibrary {
public:
    /// Decides whether a loaded candidate is the library wanted.
    class Predicate {
    public:
        virtual ~Predicate() {}
        virtual bool IsAcceptable(const SharedLibrary& in_library) const = 0;
    };

    /// Loads in_path with lazy binding; a NULL path opens the process itself. Failure throws
    /// SupportException SI_ERR_LIB_LOAD (or SI_ERR_PROCESS_HANDLE for the process). in_log may
    /// be null.
    SharedLibrary(const quarn_wstring& in_path, ILogger* in_log);

    /// Keeps the first candidate, in order, that loads and that in_predicate accepts; the others
    /// are unloaded again. None accepted throws SI_ERR_LIBS_LOAD naming every tried path; an
    /// empty list stops the process. An exception from the predicate propagates.
    SharedLibrary(const std::vector<quarn_wstring>& in_sharedLibraryPaths,
                  const Predicate& in_predicate, ILogger* in_log);

    /// Unloads the library.
    ~SharedLibrary();

    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    /// The path the library was loaded from; NULL for the process.
    const quarn_wstring& GetPath() const { return m_sharedLibraryPath; }

    /// The symbol's address; null when it is missing and not required. A missing required
    /// symbol throws SI_ERR_LIB_FCT_LOAD (SI_ERR_LOAD_FCT_MAIN_PROC for the process).
    void* GetSymbol(const std::string& in_name, bool in_isRequired) const;

    /// Looks a symbol up among the process's global symbols.
    static void* GetSymbolFromProcess(const std::string& in_name, bool in_isRequired,
                                      ILogger* in_log);

private:
    quarn_wstring m_sharedLibraryPath;
    void* m_handle;
};

}  // namespace Support
}  // namespace Quarn

#endif

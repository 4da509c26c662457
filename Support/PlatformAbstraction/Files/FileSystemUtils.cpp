/*
 * Removes, renames and splits paths, creates a file's directory, and keeps the process-wide swap
 * file limit. Paths go to the system as narrow text in the application's encoding. Remove and
 * rename hand back the C library's result, while directory creation throws on failure. The swap
 * limit lives in one shared state that is read and written under its lock.
 */
#include "Support/FileSystemUtils.h"

#include "PlatformAbstraction/Files/FileReporting.h"
#include "Support/CriticalSection.h"
#include "Support/ForkGuardedCriticalSection.h"
#include "Support/Exceptions/LocalizableDiagnosticBuilder.h"
#include "Support/NeverDestroyed.h"
#include "Support/QuarnAbort.h"
#include "Support/QuarnThrow.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

namespace Quarn {
namespace Support {

namespace {

std::string ToNarrow(const quarn_wstring& in_path)
{
    return in_path.GetAsAnsiString(quarn_wstring::s_appCharEncoding);
}

}  // namespace

namespace FileSystemUtils {

int RemoveFile(const quarn_wstring& in_path)
{
    return std::remove(ToNarrow(in_path).c_str());
}

int RenameFile(const quarn_wstring& in_oldPath, const quarn_wstring& in_newPath)
{
    // Both narrow strings are temporaries that live until the full expression ends, so the two
    // pointers stay valid during the call.
    return std::rename(ToNarrow(in_oldPath).c_str(), ToNarrow(in_newPath).c_str());
}

// Cuts after the last slash, which stays with the directory: "/a/b.txt" gives "/a/" and "b.txt",
// and "dir/" gives "dir/" and an empty file name.
void SplitPath(const quarn_wstring& in_path, quarn_wstring& out_directory, quarn_wstring& out_file)
{
    const int slash = in_path.FindLast(quarn_wstring("/"));
    if (slash < 0)
    {
        // Copy before clearing: the outputs may alias the input.
        quarn_wstring file(in_path);
        out_directory.Clear();
        out_file = file;
        return;
    }
    quarn_wstring directory = in_path.Substr(0, slash + 1);
    quarn_wstring file = in_path.Substr(slash + 1);
    out_directory = directory;
    out_file = file;
}

void SplitFilenameExt(const quarn_wstring& in_basename, quarn_wstring& out_name,
                      quarn_wstring& out_extension)
{
    QUARN_ASSERT(in_basename.Find(quarn_wstring("/")) < 0);
    QUARN_ASSERT(in_basename.Find(quarn_wstring("\\")) < 0);

    const int dot = in_basename.FindLast(quarn_wstring("."));
    // The extension keeps its dot: "data.tar.gz" has its last dot at 8 and gives "data.tar" and
    // ".gz". A dot at index 0 or 1 starts no extension, so ".profile" stays whole.
    if (dot >= 2)
    {
        quarn_wstring name = in_basename.Substr(0, dot);
        quarn_wstring extension = in_basename.Substr(dot);
        out_name = name;
        out_extension = extension;
        return;
    }
    quarn_wstring name(in_basename);
    out_extension.Clear();
    out_name = name;
}

// Creates one level only: for "a/b/c.txt" it makes "a/b/", and a missing "a" ends in the
// exception.
void CreateFileDirectory(const quarn_wstring& in_filePath)
{
    quarn_wstring directory;
    quarn_wstring file;
    SplitPath(in_filePath, directory, file);
    if (directory.IsEmpty())
        return;

    const std::string narrow = ToNarrow(directory);
    if (0 == ::mkdir(narrow.c_str(), 0755))
        return;
    const int err = errno;
    // An existing directory is the usual case, and trying first also copes with another process
    // creating it in between.
    if (EEXIST == err)
        return;
    QUARN_THROW(
        Impl::FileException("CannotOpenFile", {in_filePath, quarn_wstring(std::to_string(err))}));
}

}  // namespace FileSystemUtils

namespace {

// Swap files themselves are not part of this driver, so the bytes they hold stay 0.
struct SwapFileState {
    ForkGuardedCriticalSection m_lock{"SwapFileState"};
    std::uint64_t m_used = 0;
    std::uint64_t m_max = 0;
};

SwapFileState& GetSwapFileState()
{
    // Built on first use and not destroyed at exit, so late callers still find the lock alive.
    static NeverDestroyed<SwapFileState> s_state;
    return s_state.Get();
}

}  // namespace

void SwapFile::SetSwapFileLimit(std::uint64_t in_limit)
{
    SwapFileState& state = GetSwapFileState();
    CriticalSectionGuard guard(state.m_lock);
    // Zero skips this comparison. A refused limit throws before the assignment, so the previous
    // one stays in force.
    if (0 != in_limit && in_limit < state.m_used)
    {
        QUARN_THROW(InvalidArgumentException(SupportError(SI_ERR_INVALID_ARG),
                                             LocalizableStringVecBuilder(2)
                                                 .AddParameter(__FILE__)
                                                 .AddParameter(std::to_string(__LINE__))
                                                 .GetParameters()));
    }
    state.m_max = in_limit;
}

std::uint64_t SwapFile::GetSwapFileLimit()
{
    SwapFileState& state = GetSwapFileState();
    CriticalSectionGuard guard(state.m_lock);
    return state.m_max;
}

}  // namespace Support
}  // namespace Quarn

// The absolute path of a system library known by its name alone, for settings that name a
// library with its folder.
#ifndef QUARN_TESTS_LIBRARYPATH_H
#define QUARN_TESTS_LIBRARYPATH_H

#include <dlfcn.h>
#include <link.h>

#include <stdexcept>
#include <string>

namespace QuarnTest {

inline std::string LibraryPath(const std::string& in_name)
{
    void* handle = ::dlopen(in_name.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (nullptr == handle)
        throw std::runtime_error("cannot load " + in_name);
    link_map* map = nullptr;
    std::string path;
    if ((0 == ::dlinfo(handle, RTLD_DI_LINKMAP, &map)) && (nullptr != map))
        path = map->l_name;
    ::dlclose(handle);
    if (path.empty() || ('/' != path[0]))
        throw std::runtime_error("no absolute path for " + in_name);
    return path;
}

}  // namespace QuarnTest

#endif

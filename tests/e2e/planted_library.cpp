// A library that leaves a mark when it is loaded: the end-to-end tests plant it where a
// program's settings could name it, and look for the mark afterwards.
#include <cstdio>
#include <cstdlib>

namespace {

struct LeaveMark {
    LeaveMark()
    {
        const char* path = std::getenv("RAZIV_E2E_PLANTED_MARK");
        if (nullptr == path)
            return;
        if (std::FILE* file = std::fopen(path, "w"))
        {
            std::fputs("loaded\n", file);
            std::fclose(file);
        }
    }
} s_leaveMark;

}  // namespace

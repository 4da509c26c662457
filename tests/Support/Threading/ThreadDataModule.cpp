// A library loaded at run time with per-thread data of its own, as the driver and the C++ runtime
// are in an application: the C library makes its block lazily in each thread.
thread_local char t_block[4096];

extern "C" char* ThreadDataModuleBlock()
{
    return t_block;
}

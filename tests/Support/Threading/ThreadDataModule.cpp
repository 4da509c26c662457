// A library loaded at run time with per-thread data of its own, as the driver and the C++ runtime
// are in an application: the C library makes its block lazily in each thread. Its block is
// aligned as malloc aligns anyway, so the C library asks malloc for the block's size alone.
alignas(16) thread_local char t_block[200];

extern "C" __attribute__((visibility("default"))) char* ThreadDataModuleBlock()
{
    return t_block;
}

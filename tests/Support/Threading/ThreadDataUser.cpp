// Stands in for the driver: a library loaded at run time that needs another with per-thread
// data, as the driver needs the C++ runtime. The threads the program prepares are prepared for
// what this library needs.
extern "C" char* ThreadDataModuleBlock();

extern "C" __attribute__((visibility("default"))) char* ThreadDataUserBlock()
{
    return ThreadDataModuleBlock();
}

// A plugin with per-thread data that a program loads and unloads at run time. Its block is
// aligned as malloc aligns anyway, so the C library asks malloc for the block's size alone.
alignas(16) thread_local char t_pluginBlock[200];

extern "C" char* ThreadDataPluginBlock()
{
    return t_pluginBlock;
}

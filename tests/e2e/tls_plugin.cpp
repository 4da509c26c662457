// A plugin with per-thread data: the end-to-end tests load and unload it in a loop while other
// threads call the driver.
thread_local char t_pluginBlock[256];

extern "C" char* TlsPluginBlock()
{
    return t_pluginBlock;
}

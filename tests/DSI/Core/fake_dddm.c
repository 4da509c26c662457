/* Stands in for the DataDirect driver manager: detection recognises it by this symbol. */
__attribute__((visibility("default"))) const char* getFileVersionString(void)
{
    return "08.02.0000";
}

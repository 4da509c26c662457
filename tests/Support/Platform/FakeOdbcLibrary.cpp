// A library whose file name looks like an ODBC library's but which exports no driver-manager
// symbol: two functions give two code addresses inside it.
extern "C" __attribute__((visibility("default"))) int quarn_fake_odbc_first()
{
    return 1;
}

extern "C" __attribute__((visibility("default"))) int quarn_fake_odbc_second()
{
    return 2;
}

// A small library for the tests of the library list: one export to find.
extern "C" __attribute__((visibility("default"))) int qor_liblist_fixture_value()
{
    return 42;
}

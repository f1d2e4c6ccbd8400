// A library whose only purpose is to carry a version block.
extern "C" int qor_versioned_fixture()
{
    return 1;
}

// A library needs one source of its own beside the generated one.
int versionedLibrary()
{
    return 0;
}

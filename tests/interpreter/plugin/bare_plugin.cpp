// A plugin library without the entry point every plugin must export.
extern "C" __attribute__((visibility("default"))) int Unused() {
    return 1;
}

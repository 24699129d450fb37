// A small shared library with two exported entries, loaded by the system layer's tests.
extern "C" __attribute__((visibility("default"))) int TestLibAdd(int a, int b) { return a + b; }
extern "C" __attribute__((visibility("default"))) const char* TestLibName() { return "testlib"; }
// Not exported: the lookup must not find it.
extern "C" int TestLibHidden() { return 7; }

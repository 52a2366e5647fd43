// Every test program reads the leak suppressions of outside libraries by itself, so a test run
// by hand or by ctest alone judges leaks as CI does.
extern "C" const char* __lsan_default_options() { return "suppressions=" CORVISTO_LSAN_SUPPRESSIONS; }

// Every test program reads the leak suppressions of outside libraries by itself, so a test run
// by hand or by ctest alone judges leaks as CI does.
extern "C" const char* __lsan_default_options() { return "suppressions=" CORVISTO_LSAN_SUPPRESSIONS; }

// The AddressSanitizer runtime of GCC 12 follows every dynamic TLS block (the per-thread TLS of
// a library loaded with dlopen) and guesses its bounds from the 16 bytes before it when the
// block starts 16 bytes into a page, a layout of old glibc versions. With today's glibc those
// bytes are the allocator's own header, and the leak check at exit then scans a wild range and
// dies ("Tracer caught signal 11"), now and then, with no leak found. The leak check does not
// need those blocks: they are ordinary heap blocks that the threads' static TLS reaches.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }

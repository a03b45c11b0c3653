// Linked into every program of the sanitizer configuration (see the top-level CMakeLists.txt), so
// that a test, and the app or server a flow test starts, report the same way without settings in
// the environment. The leaks ignored are memory that the system's font libraries keep for the
// life of the process (their caches), never the program's own allocations.

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n"
           "leak:libpangoft2-1.0.so\n"
           "leak:libpango-1.0.so\n";
}

// Linked into every program of the sanitizer configuration (see the top-level CMakeLists.txt), so
// that a test, and the app or server a flow test starts, report the same way without settings in
// the environment. The leaks ignored are memory that the system's font libraries keep for the
// life of the process (their caches), never the program's own allocations.

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n"
           "leak:libpangoft2-1.0.so\n"
           "leak:libpango-1.0.so\n";
}

// Libraries stay loaded in this configuration. A library unloaded before the leak check takes the
// globals that held its allocations with it, so they are reported as leaks of an unnamed module:
// under a virtual X server the GL loader closes Mesa's software driver at exit, and its 128-byte
// block, held by the driver to the end, was reported so from every run of the desktop window.
extern "C" int dlclose(void* /*handle*/) { return 0; }

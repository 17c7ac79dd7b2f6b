// Fontconfig, loaded by poppler when a test draws a page with fonts that are
// not embedded, keeps a cache for the life of the process that the leak
// checker reports at exit; it is not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

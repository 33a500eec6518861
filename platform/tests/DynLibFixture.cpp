// Loaded by the loader tests: two entry points to bind.
#define TESS_FIXTURE_EXPORT extern "C" __attribute__((visibility("default")))

TESS_FIXTURE_EXPORT int TessFixtureAdd(int a, int b) { return a + b; }
TESS_FIXTURE_EXPORT int TessFixtureTwice(int a) { return 2 * a; }

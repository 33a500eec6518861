#pragma once
// Marks the exported entry points of the suite's shared libraries. Everything else is
// built with hidden visibility, so a library exports exactly what carries this mark.
#if defined(_WIN32)
#define TESS_EXPORT __declspec(dllexport)
#define TESS_STDCALL __stdcall
#else
#define TESS_EXPORT __attribute__((visibility("default")))
#define TESS_STDCALL
#endif

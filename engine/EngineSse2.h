#pragma once

// SSE2 lanes where every x86-64 has them (the engine's loops that use them keep a portable
// form for other processors, which gives the same output); define TAVILON_ENGINE_SSE2=0 to
// build the portable loops on x86 too.
#ifndef TAVILON_ENGINE_SSE2
 #if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
  #define TAVILON_ENGINE_SSE2 1
 #else
  #define TAVILON_ENGINE_SSE2 0
 #endif
#endif

#if TAVILON_ENGINE_SSE2
 #include <emmintrin.h>
#endif

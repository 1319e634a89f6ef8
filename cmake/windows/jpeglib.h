// JUCE's JPEG loader includes <jpeglib.h> inside its own namespace. On Windows, libjpeg leaves
// `boolean` to <rpcndr.h>, which declares it in the global namespace; declaring it here, in
// the including namespace, gives the loader's code the type it names.
#ifndef TAVILON_JPEGLIB_WRAPPER
#define TAVILON_JPEGLIB_WRAPPER
typedef unsigned char boolean;
#ifndef HAVE_BOOLEAN
 #define HAVE_BOOLEAN
#endif
#include_next <jpeglib.h>
#endif

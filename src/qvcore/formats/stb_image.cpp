// The one translation unit that holds stb_image's implementation, for the
// image probes of the file metadata and the image decoders of the programs.
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

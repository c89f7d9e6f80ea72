/*
 * Proves that the same header also compiles as C++ unaided.
 */
#include <talvik/talvik.h>

int talvik_header_check_cpp() { return TALVIK_OK + static_cast<int>(sizeof(HandCorners)); }

/*
 * Proves that the public header compiles as C by itself.
 */
#include <talvik/talvik.h>

int talvik_header_check_c(void) { return TALVIK_OK + (int)sizeof(HandCorners); }

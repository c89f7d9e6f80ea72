/* Segments one binary PGM through the C interface:
   segment_palm IMAGE.pgm prints the status, the hand code and the size of
   the palm cut-out. */
#include <talvik/talvik.h>
#include <stdio.h>
#include <stdlib.h>

#include "read_pgm.h"

/* image: width x height grey bytes, row-major */
int segment_palm(const unsigned char* image, int width, int height) {
    Talvik_Handle handle = NULL;
    if (Talvik_initSDK(&handle) != TALVIK_OK || handle == NULL) return -1;

    /* The largest cut-out a segmentation of this size can produce. */
    unsigned char* palm = malloc(Talvik_maxCutOutBytes(width, height));
    if (palm == NULL) { Talvik_closeSDK(&handle); return -1; }
    HandCorners corners;
    int done = 0, palmWidth = 0, palmHeight = 0, handCode = 0, zero = 0;
    int status = Talvik_segment2(handle, image, width, height, 0, &done, &corners,
                                 palm, &palmWidth, &palmHeight, &handCode,
                                 &zero, NULL, NULL);
    if (status == TALVIK_OK && palmWidth > 0) {
        /* palm holds palmWidth x palmHeight bytes, upright;
           handCode is TALVIK_HAND_RIGHT (4) or TALVIK_HAND_LEFT (5);
           corners holds the palm rectangle in input pixels. */
        printf("hand code %d, palm %d x %d\n", handCode, palmWidth, palmHeight);
    } else if (status == TALVIK_OK) {
        /* no hand was found: palmWidth and palmHeight kept their 0 */
        printf("no hand found\n");
    }
    free(palm);
    Talvik_closeSDK(&handle);
    return status;
}

int main(int argc, char** argv) {
    int width = 0, height = 0;
    unsigned char* image = argc > 1 ? read_pgm(argv[1], &width, &height) : NULL;
    if (image == NULL) {
        fprintf(stderr, "usage: segment_palm IMAGE.pgm (binary PGM, maxval 255)\n");
        return 2;
    }
    int status = segment_palm(image, width, height);
    printf("status %d\n", status);
    free(image);
    return status == TALVIK_OK ? 0 : 1;
}

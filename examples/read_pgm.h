/* A binary PGM (P5, maxval 255) read into a block of width x height bytes,
   so that the examples need no image library; NULL when the file is not
   one. The caller frees the block. */
#ifndef TALVIK_EXAMPLE_READ_PGM_H
#define TALVIK_EXAMPLE_READ_PGM_H

#include <stdio.h>
#include <stdlib.h>

static unsigned char* read_pgm(const char* path, int* width, int* height) {
    FILE* file = fopen(path, "rb");
    int maxval = 0;
    if (file == NULL || fscanf(file, "P5 %d %d %d", width, height, &maxval) != 3 ||
        fgetc(file) == EOF || maxval != 255 || *width <= 0 || *height <= 0) {
        if (file != NULL) fclose(file);
        return NULL;
    }
    size_t size = (size_t)*width * (size_t)*height;
    unsigned char* pixels = (unsigned char*)malloc(size);
    if (pixels != NULL && fread(pixels, 1, size, file) != size) {
        free(pixels);
        pixels = NULL;
    }
    fclose(file);
    return pixels;
}

#endif

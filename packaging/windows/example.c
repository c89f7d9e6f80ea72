/* example IMAGE.pgm PALM.pgm
 *
 * Segments the palm of one hand in an 8-bit binary PGM file with
 * talvik.dll and writes the upright palm cut-out as PGM. Prints the hand
 * side and the palm rectangle's corners. */
#include <talvik/talvik.h>

#include <stdio.h>
#include <stdlib.h>

/* Returns a malloc'd buffer of width * height bytes that the caller frees, or NULL on any failure;
   width and height may already be overwritten when it returns NULL. */
static unsigned char* readPgm(const char* path, int* width, int* height) {
    FILE* file = fopen(path, "rb");
    int maxval = 0;
    unsigned char* pixels = NULL;
    if (file == NULL) return NULL;
    /* "%d" stops right after the last digit of maxval, so fgetc has to take the one whitespace
       byte that ends the header; without it every pixel would shift by one. The size limits are
       checked here, before the product below is formed. */
    if (fscanf(file, "P5 %d %d %d", width, height, &maxval) == 3 && fgetc(file) != EOF &&
        maxval == 255 && *width > 0 && *height > 0 && *width <= TALVIK_MAX_DIMENSION &&
        *height <= TALVIK_MAX_DIMENSION) {
        size_t size = (size_t)*width * (size_t)*height;
        pixels = (unsigned char*)malloc(size);
        /* A file with fewer bytes than its header promises is refused, so no caller sees a
           half-filled buffer. */
        if (pixels != NULL && fread(pixels, 1, size, file) != size) {
            free(pixels);
            pixels = NULL;
        }
    }
    fclose(file);
    return pixels;
}

static int writePgm(const char* path, const unsigned char* pixels, int width, int height) {
    FILE* file = fopen(path, "wb");
    size_t size = (size_t)width * (size_t)height;
    int ok;
    if (file == NULL) return 0;
    ok = fprintf(file, "P5\n%d %d\n255\n", width, height) > 0 &&
         fwrite(pixels, 1, size, file) == size;
    /* fclose stands first so that the file is closed even after a failed write, and its result
       counts because buffered bytes may only reach the disk here. */
    return fclose(file) == 0 && ok;
}

int main(int argc, char** argv) {
    Talvik_Handle handle = NULL;
    HandCorners c;
    unsigned char* image;
    unsigned char* palm;
    int width = 0, height = 0, done = 0, palmWidth = 0, palmHeight = 0, hand = 0, zero = 0;
    int status;
    if (argc != 3) {
        fprintf(stderr, "usage: example IMAGE.pgm PALM.pgm\n");
        return 2;
    }
    image = readPgm(argv[1], &width, &height);
    if (image == NULL) {
        fprintf(stderr, "cannot read %s as an 8-bit binary PGM\n", argv[1]);
        return 1;
    }
    /* A buffer of this size always holds the cut-out. */
    palm = (unsigned char*)malloc(Talvik_maxCutOutBytes(width, height));
    if (palm == NULL || Talvik_initSDK(&handle) != TALVIK_OK || handle == NULL) {
        fprintf(stderr, "out of memory\n");
        return 1;
    }
    status = Talvik_segment2(handle, image, width, height, 0, &done, &c, palm, &palmWidth,
                             &palmHeight, &hand, &zero, NULL, NULL);
    /* TALVIK_OK alone does not mean a palm was cut out: a width of 0 is how an image without a
       hand is told apart. */
    if (status == TALVIK_OK && palmWidth > 0) {
        printf("%s hand, palm %d x %d, corners (%.2f, %.2f) (%.2f, %.2f) (%.2f, %.2f) (%.2f, %.2f)\n",
               hand == TALVIK_HAND_LEFT ? "left" : "right", palmWidth, palmHeight, c.x0, c.y0,
               c.x1, c.y1, c.x2, c.y2, c.x3, c.y3);
        if (!writePgm(argv[2], palm, palmWidth, palmHeight)) {
            fprintf(stderr, "cannot write %s\n", argv[2]);
            /* Turns a successful segmentation into exit code 1 when its output could not be saved. */
            status = TALVIK_FAILED;
        }
    } else if (status == TALVIK_OK) {
        printf("no hand found\n");
    } else {
        printf("segmentation failed: status %d\n", status);
    }
    Talvik_closeSDK(&handle);
    free(palm);
    free(image);
    /* An image without a hand also exits with 0. */
    return status == TALVIK_OK ? 0 : 1;
}

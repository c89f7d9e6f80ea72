/* answers IMAGE.pgm...
 *
 * Segments each binary PGM file with Talvik_segment2, all on one context in
 * the order given, cuts the returned corners out again with Talvik_extract,
 * and prints one line per file: the status, the hand code, the cut-out's
 * size and a hash of its bytes, the corners with 17 significant digits (the
 * exact double), and the same for the extraction. Built for every target,
 * so that the lines of one machine can be compared with another's byte for
 * byte; only the file's base name is printed, so that the folders may
 * differ. Exit status 0, 1 when a file cannot be read. */
#include <talvik/talvik.h>

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* FNV-1a, 64 bits: enough to tell two cut-outs apart, in a few lines. */
static uint64_t hashBytes(const unsigned char* bytes, size_t size) {
    uint64_t hash = 14695981039346656037ull;
    for (size_t i = 0; i < size; ++i) {
        hash = (hash ^ bytes[i]) * 1099511628211ull;
    }
    return hash;
}

/* A header number, after white space and comments. */
static int readNumber(FILE* file, long* value) {
    int c = fgetc(file);
    for (;;) {
        while (c == ' ' || c == '\t' || c == '\r' || c == '\n') c = fgetc(file);
        if (c != '#') break;
        while (c != '\n' && c != EOF) c = fgetc(file);
    }
    if (c < '0' || c > '9') return 0;
    *value = 0;
    while (c >= '0' && c <= '9') {
        if (*value > 100000) return 0;
        *value = *value * 10 + (c - '0');
        c = fgetc(file);
    }
    /* One white-space byte ends the number (and the header). */
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

static unsigned char* readPgm(const char* path, int* width, int* height) {
    FILE* file = fopen(path, "rb");
    if (file == NULL) return NULL;
    long w = 0, h = 0, maxval = 0;
    unsigned char* pixels = NULL;
    if (fgetc(file) == 'P' && fgetc(file) == '5' && readNumber(file, &w) &&
        readNumber(file, &h) && readNumber(file, &maxval) && maxval == 255 && w > 0 &&
        h > 0 && w <= TALVIK_MAX_DIMENSION && h <= TALVIK_MAX_DIMENSION) {
        size_t size = (size_t)w * (size_t)h;
        pixels = (unsigned char*)malloc(size);
        if (pixels != NULL && fread(pixels, 1, size, file) != size) {
            free(pixels);
            pixels = NULL;
        }
    }
    fclose(file);
    *width = (int)w;
    *height = (int)h;
    return pixels;
}

static const char* baseName(const char* path) {
    const char* name = path;
    for (const char* p = path; *p != '\0'; ++p) {
        if (*p == '/' || *p == '\\') name = p + 1;
    }
    return name;
}

static void printCorners(const HandCorners* c) {
    const double values[8] = {c->x0, c->y0, c->x1, c->y1, c->x2, c->y2, c->x3, c->y3};
    for (int i = 0; i < 8; ++i) printf(" %.17g", values[i]);
}

int main(int argc, char** argv) {
    Talvik_Handle handle = NULL;
    if (Talvik_initSDK(&handle) != TALVIK_OK || handle == NULL) {
        fprintf(stderr, "answers: no context\n");
        return 1;
    }
    int failed = 0;
    for (int i = 1; i < argc; ++i) {
        int width = 0, height = 0;
        unsigned char* image = readPgm(argv[i], &width, &height);
        if (image == NULL) {
            fprintf(stderr, "answers: cannot read %s as a binary 8-bit PGM\n", argv[i]);
            failed = 1;
            continue;
        }
        unsigned char* cut = (unsigned char*)malloc(Talvik_maxCutOutBytes(width, height));
        HandCorners corners;
        memset(&corners, 0, sizeof corners);
        int done = -1, cutWidth = 0, cutHeight = 0, hand = -1, zero = -1;
        int status = cut == NULL ? TALVIK_FAILED
                                 : Talvik_segment2(handle, image, width, height, 0, &done,
                                                   &corners, cut, &cutWidth, &cutHeight, &hand,
                                                   &zero, NULL, NULL);
        printf("%s %dx%d segment %d done %d hand %d zero %d cut %dx%d %016llx corners",
               baseName(argv[i]), width, height, status, done, hand, zero, cutWidth, cutHeight,
               (unsigned long long)hashBytes(cut, (size_t)cutWidth * (size_t)cutHeight));
        printCorners(&corners);
        if (status == TALVIK_OK && cutWidth > 0) {
            /* The extraction's size follows from the corners alone, by the
             * header's formula. */
            const HandCorners* c = &corners;
            double along = sqrt((c->x3 - c->x2 + 1) * (c->x3 - c->x2 + 1) +
                                (c->y3 - c->y2 + 1) * (c->y3 - c->y2 + 1));
            double down = sqrt((c->x1 - c->x2 + 1) * (c->x1 - c->x2 + 1) +
                               (c->y1 - c->y2 + 1) * (c->y1 - c->y2 + 1));
            size_t room = along < 32767 && down < 32767
                              ? (size_t)(along + 1.5) * (size_t)(down + 1.5)
                              : 0;
            int extractWidth = 0, extractHeight = 0;
            unsigned char* again = room > 0 ? (unsigned char*)malloc(room) : NULL;
            int extracted = again == NULL ? TALVIK_FAILED
                                          : Talvik_extract(handle, image, width, height,
                                                           &corners, again, &extractWidth,
                                                           &extractHeight);
            printf(" extract %d %dx%d %016llx", extracted, extractWidth, extractHeight,
                   extracted == TALVIK_OK
                       ? (unsigned long long)hashBytes(again, (size_t)extractWidth *
                                                                 (size_t)extractHeight)
                       : 0ull);
            free(again);
        }
        printf("\n");
        free(cut);
        free(image);
    }
    Talvik_closeSDK(&handle);
    return failed;
}

/* Drives the five exports of the shared library from C: the argument checks,
 * the optional outputs of Talvik_segment2 and the handle lifecycle. */
#include <talvik/talvik.h>

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int failures = 0;

#define CHECK(cond)                                                      \
    do {                                                                 \
        if (!(cond)) {                                                   \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__,       \
                    __LINE__, #cond);                                    \
            ++failures;                                                  \
        }                                                                \
    } while (0)

enum { W = 64, H = 80, SENTINEL = 0x5a5a };

/* Every output of one segment call, preset to sentinels so that a test can
 * tell what was written. */
typedef struct {
    int done, outW, outH, zero, code, zero2, zero3;
    HandCorners corners;
    unsigned char out[W * H];
} Outputs;

static void preset(Outputs* o) {
    memset(o, 0x5a, sizeof *o);
    o->done = o->outW = o->outH = o->zero = o->code = o->zero2 = o->zero3 = SENTINEL;
}

static int untouched(const Outputs* o) {
    Outputs fresh;
    preset(&fresh);
    return memcmp(o, &fresh, sizeof fresh) == 0;
}

static void nullArgumentsOfSegment(Talvik_Handle handle, const unsigned char* image) {
    /* Each required pointer null in turn: -4 and nothing written. */
    for (int which = 0; which < 8; ++which) {
        Outputs o;
        preset(&o);
        int status = Talvik_segment(which == 0 ? NULL : handle, which == 1 ? NULL : image, W, H, 0,
                                    which == 2 ? NULL : &o.done, which == 3 ? NULL : &o.corners,
                                    which == 4 ? NULL : o.out, which == 5 ? NULL : &o.outW,
                                    which == 6 ? NULL : &o.outH, which == 7 ? NULL : &o.zero);
        CHECK(status == TALVIK_BAD_ARGUMENT);
        CHECK(untouched(&o));
    }
}

static void badSizes(Talvik_Handle handle, const unsigned char* image) {
    const int sizes[][2] = {{0, H}, {W, 0}, {-1, H}, {W, -1}, {32768, 1}, {1, 32768},
                            {INT_MAX, 1}, {1, INT_MAX}, {INT_MIN, INT_MIN}};
    for (size_t i = 0; i < sizeof sizes / sizeof sizes[0]; ++i) {
        Outputs o;
        preset(&o);
        CHECK(Talvik_segment(handle, image, sizes[i][0], sizes[i][1], 0, &o.done, &o.corners,
                             o.out, &o.outW, &o.outH, &o.zero) == TALVIK_BAD_ARGUMENT);
        CHECK(untouched(&o));
        CHECK(Talvik_extract(handle, image, sizes[i][0], sizes[i][1], &o.corners, o.out,
                             &o.outW, &o.outH) == TALVIK_BAD_ARGUMENT);
        CHECK(untouched(&o));
    }
}

static void whiteImageFindsNoHand(Talvik_Handle handle, const unsigned char* white) {
    Outputs o;
    preset(&o);
    int status = Talvik_segment2(handle, white, W, H, 0, &o.done, &o.corners, o.out, &o.outW,
                                 &o.outH, &o.code, &o.zero, &o.zero2, &o.zero3);
    CHECK(status == TALVIK_OK);
    CHECK(o.done == 1);
    CHECK(o.zero == 0 && o.zero2 == 0 && o.zero3 == 0);
    /* No cut-out: the sizes stay as the caller set them, no image byte is
     * written, and a fresh context reports zero corners and a left hand. */
    CHECK(o.outW == SENTINEL && o.outH == SENTINEL);
    CHECK(o.out[0] == 0x5a && o.out[W * H - 1] == 0x5a);
    CHECK(o.corners.x0 == 0 && o.corners.y0 == 0 && o.corners.x2 == 0 && o.corners.y3 == 0);
    CHECK(o.code == TALVIK_HAND_LEFT);

    /* The optional outputs of Talvik_segment2 may all be null. */
    preset(&o);
    status = Talvik_segment2(handle, white, W, H, 0, &o.done, &o.corners, o.out, &o.outW,
                             &o.outH, NULL, &o.zero, NULL, NULL);
    CHECK(status == TALVIK_OK && o.done == 1 && o.zero == 0);

    /* A failing Talvik_segment2 still clears zero2 and zero3 but leaves the
     * hand code alone. */
    preset(&o);
    status = Talvik_segment2(handle, white, 0, H, 0, &o.done, &o.corners, o.out, &o.outW,
                             &o.outH, &o.code, &o.zero, &o.zero2, &o.zero3);
    CHECK(status == TALVIK_BAD_ARGUMENT);
    CHECK(o.code == SENTINEL && o.zero2 == 0 && o.zero3 == 0 && o.done == SENTINEL);
}

static void extractArguments(Talvik_Handle handle, const unsigned char* image) {
    /* A tilted rectangle: (20, 10) top-left, top edge toward (40, 14). */
    HandCorners corners = {32, 54, 12, 50, 20, 10, 40, 14};
    for (int which = 0; which < 6; ++which) {
        Outputs o;
        preset(&o);
        int status = Talvik_extract(which == 0 ? NULL : handle, which == 1 ? NULL : image, W, H,
                                    which == 2 ? NULL : &corners, which == 3 ? NULL : o.out,
                                    which == 4 ? NULL : &o.outW, which == 5 ? NULL : &o.outH);
        CHECK(status == TALVIK_BAD_ARGUMENT);
        CHECK(untouched(&o));
    }
    Outputs o;
    preset(&o);
    CHECK(Talvik_extract(handle, image, W, H, &corners, o.out, &o.outW, &o.outH) == TALVIK_OK);
    CHECK(o.outW == 22 && o.outH == 42);
    CHECK(o.out[0] == image[10 * W + 20]);

    /* An axis-aligned rectangle is refused, and nothing is written. */
    HandCorners upright = {50, 30, 10, 30, 10, 10, 50, 10};
    preset(&o);
    CHECK(Talvik_extract(handle, image, W, H, &upright, o.out, &o.outW, &o.outH) ==
          TALVIK_FAILED);
    CHECK(untouched(&o));
}

int main(void) {
    unsigned char* image = malloc(W * H);
    unsigned char* white = malloc(W * H);
    for (int i = 0; i < W * H; ++i) {
        image[i] = (unsigned char)(i * 7 + i / W);
        white[i] = 255;
    }

    CHECK(Talvik_initSDK(NULL) == TALVIK_BAD_ARGUMENT);
    {
        Talvik_Handle handle = NULL;
        CHECK(Talvik_initSDK(&handle) == TALVIK_OK);
        CHECK(handle != NULL);
        nullArgumentsOfSegment(handle, image);
        badSizes(handle, image);
        whiteImageFindsNoHand(handle, white);
        extractArguments(handle, image);

        Talvik_closeSDK(&handle);
        CHECK(handle == NULL); /* the caller's handle is cleared */
        Talvik_closeSDK(&handle); /* so a second close does nothing */
        CHECK(handle == NULL);
    }

    /* Closing a null pointer or a pointer to a null handle does nothing. */
    Talvik_closeSDK(NULL);
    Talvik_Handle none = NULL;
    Talvik_closeSDK(&none);
    CHECK(none == NULL);

    free(image);
    free(white);
    if (failures != 0) {
        fprintf(stderr, "%d checks failed\n", failures);
        return 1;
    }
    printf("all export checks passed\n");
    return 0;
}

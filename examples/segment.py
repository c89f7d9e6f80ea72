"""Segments one image file and writes its palm: python3 segment.py IMAGE [PALM]"""

import sys

import talvik

image = talvik.read_image(sys.argv[1])      # PNG, JPEG, TIFF, PGM, BMP or JPEG 2000, as 2-D uint8
with talvik.Segmenter() as segmenter:       # one context, reused image after image
    result = segmenter.segment(image)

if result.hand_found:
    print(result.hand, result.hand_code)    # "right" 4 or "left" 5
    print(result.corners)                   # (4, 2): bottom-right, bottom-left, top-left, top-right
    talvik.write_image(sys.argv[2] if len(sys.argv) > 2 else "palm.png", result.palm)
    for finger in result.fingers:           # left to right in the image
        print(finger.code, finger.name, finger.tip, finger.base)
    print(result.quality.score, result.quality.review)
elif result.ok:
    print("no hand found")
else:
    print(result.message)                   # "segmentation failed: ..."

# The same rectangle cut again, or any other one:
palm = talvik.extract(image, result.corners)
sys.exit(0 if result.hand_found and (palm == result.palm).all() else 1)

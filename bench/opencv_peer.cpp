#include "opencv_peer.h"

#if TALVIK_BENCH_OPENCV

#include <algorithm>
#include <cmath>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace talvik::bench {

bool openCvPeerAvailable() { return true; }

int openCvPalmSquare(const uint8_t* pixels, int width, int height,
                     std::vector<uint8_t>& palm) {
    // One thread, as the library runs on the caller's thread.
    static const bool singleThread = [] {
        cv::setNumThreads(1);
        return true;
    }();
    (void)singleThread;

    const cv::Mat image(height, width, CV_8UC1, const_cast<uint8_t*>(pixels));
    cv::Mat blurred;
    cv::GaussianBlur(image, blurred, cv::Size(5, 5), 0);
    // The hand is dark on a bright background.
    cv::Mat mask;
    cv::threshold(blurred, mask, 0, 255, cv::THRESH_BINARY_INV | cv::THRESH_OTSU);

    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(mask, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
    if (contours.empty()) {
        return 0;
    }
    const auto largest = std::max_element(
        contours.begin(), contours.end(), [](const auto& a, const auto& b) {
            return cv::contourArea(a) < cv::contourArea(b);
        });
    const std::vector<cv::Point>& hand = *largest;

    // Valleys between the fingers: deep convexity defects whose deepest
    // point lies in the upper half of the hand (fingers point up). The
    // palm square hangs below the line through the outermost two; its side is
    // the hand's width, so that the square holds the palm like the library's
    // rectangle and the warp moves a comparable number of pixels.
    std::vector<int> hull;
    cv::convexHull(hand, hull, false, false);
    std::vector<cv::Vec4i> defects;
    if (hull.size() >= 3) {
        cv::convexityDefects(hand, hull, defects);
    }
    const cv::Rect bounds = cv::boundingRect(hand);
    const double minimumDepth = 0.1 * bounds.height;
    std::vector<cv::Point> valleys;
    for (const cv::Vec4i& defect : defects) {
        const cv::Point far = hand[defect[2]];
        if (defect[3] / 256.0 > minimumDepth && far.y < bounds.y + bounds.height / 2) {
            valleys.push_back(far);
        }
    }
    std::sort(valleys.begin(), valleys.end(),
              [](const cv::Point& a, const cv::Point& b) { return a.x < b.x; });

    cv::Point2f centre;
    const float side = static_cast<float>(bounds.width);
    float angle;
    if (valleys.size() >= 2) {
        const cv::Point2f left = valleys.front();
        const cv::Point2f right = valleys.back();
        const cv::Point2f along = right - left;
        const float span = std::sqrt(along.x * along.x + along.y * along.y);
        const cv::Point2f unit = along * (1.0f / span);
        const cv::Point2f down(-unit.y, unit.x);
        centre = (left + right) * 0.5f + down * (0.5f * side);
        angle = std::atan2(along.y, along.x) * 180.0f / static_cast<float>(CV_PI);
    } else {
        const cv::RotatedRect box = cv::minAreaRect(hand);
        centre = box.center;
        angle = box.angle;
    }
    const int size = std::max(1, static_cast<int>(side));
    // The square turned upright into an image of its own size.
    cv::Mat rotation = cv::getRotationMatrix2D(centre, angle, 1.0);
    rotation.at<double>(0, 2) += size / 2.0 - centre.x;
    rotation.at<double>(1, 2) += size / 2.0 - centre.y;
    palm.resize(static_cast<size_t>(size) * size);
    cv::Mat out(size, size, CV_8UC1, palm.data());
    cv::warpAffine(image, out, rotation, out.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                   cv::Scalar(255));
    return size;
}

}  // namespace talvik::bench

#else

namespace talvik::bench {

bool openCvPeerAvailable() { return false; }

int openCvPalmSquare(const uint8_t*, int, int, std::vector<uint8_t>& palm) {
    palm.clear();
    return 0;
}

}  // namespace talvik::bench

#endif

// search: the circles of the library's gradient Hough search for the one
// call circle_finder makes (HOUGH_GRADIENT, dp 1, radii 0 and 0), the same
// list in the same order with the same floats, found on every core. The
// library's Sobel and Canny make the edges; the votes, the centres, the
// radius of each centre and the choice among them are done here, the radius
// step, which costs centres times edge pixels, in lanes and in blocks of
// centres that share one pass over the edge pixels.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

#include "progress.hpp"

namespace circles {

struct Settings {
    double min_distance = 1;    // between the centres kept
    int edge_threshold = 200;   // Canny's upper threshold, its half the lower
    int centre_threshold = 100; // the votes a centre needs, and the edge pixels on its circle
    bool lanes = true;          // eight edge pixels at a time where the processor can
};

// What cv::HoughCircles(grey, found, HOUGH_GRADIENT, 1, min_distance,
// edge_threshold, centre_threshold, 0, 0) gives on this 8-bit grey picture.
// `progress`, when given, counts the centres whose radius is found.
std::vector<cv::Vec3f> find(const cv::Mat& grey, const Settings& settings,
                            common::Progress* progress = nullptr);

// Whether this processor finds radii eight edge pixels at a time (AVX2).
bool lanes_available();

} // namespace circles

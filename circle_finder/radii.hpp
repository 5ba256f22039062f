// radii: each centre's radius and support, as the library finds them, from
// the distances of every edge pixel binned at a tenth of a pixel; eight edge
// pixels at a time where the processor can.
#pragma once

#include <cstddef>
#include <vector>

#include <opencv2/core.hpp>

#include "progress.hpp"

namespace circles {

// The library's constants for this call: the radii run from 0 to the
// picture's larger side, the accumulator has the picture's resolution, and
// a radius is binned at a tenth of a pixel. The float arithmetic below is
// the library's, operation for operation (no contraction: see Suite.cmake).
constexpr float dp = 1.f;
constexpr int min_radius = 0;
constexpr int bins_per_pixel = 10;

// The edge pixels that voted, as floats, padded to whole lanes with pixels
// too far to count.
struct Voters {
    std::vector<float> x, y;
    size_t count = 0;
};
constexpr float far_away = 1e19f; // its square, twice, is still finite
constexpr int lane_width = 8;

struct Found {
    cv::Vec3f circle;
    int support;
};

// The circles of the centres (accumulator offsets, `acols` wide) with more
// than `threshold` edge pixels in their best window, in no set order.
// `progress`, when given, counts the centres done.
std::vector<Found> radii(const Voters& voters, const std::vector<int>& centres, int acols, int max_radius,
                         int threshold, bool lanes, common::Progress* progress);

} // namespace circles

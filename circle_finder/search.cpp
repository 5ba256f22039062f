#include "search.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <tuple>

#include <opencv2/imgproc.hpp>

#include "cores.hpp"
#include "radii.hpp"

namespace circles {
namespace {

// Vote steps are 10-bit fixed point.
constexpr int fixed_bits = 10;

// The last step r >= 0 of a ray from `start` by `step` that stays within
// [0, limit) in fixed point, or INT_MAX: the ray's coordinates only move one
// way, so the library's test at each step fails first there.
int last_step(int start, int step, int limit)
{
    if (step > 0) {
        return int((static_cast<long long>(limit) * (1 << fixed_bits) - 1 - start) / step);
    }
    if (step < 0) {
        return int(start / static_cast<long long>(-step));
    }
    return INT_MAX;
}

// The votes of every edge pixel along both rays of its gradient to the
// picture's border, into an accumulator with a column and row to spare, as
// the library lays it out; and the pixels that voted.
cv::Mat vote(const cv::Mat& edges, const cv::Mat& dx, const cv::Mat& dy, int max_radius, Voters& voters)
{
    const float idp = 1.f / dp;
    const int acols = cvCeil(edges.cols * idp), arows = cvCeil(edges.rows * idp);
    const int astep = acols + 2;
    const int threads = threads_for(edges.rows);
    std::vector<cv::Mat> accumulators(threads);
    std::vector<std::vector<cv::Point>> voted(threads);
    on_every_core(threads, edges.rows, 16, [&](int thread, int from, int to) {
        cv::Mat& accumulator = accumulators[thread];
        if (accumulator.empty()) {
            accumulator = cv::Mat::zeros(arows + 2, acols + 2, CV_32SC1);
        }
        int* votes = accumulator.ptr<int>();
        for (int y = from; y < to; ++y) {
            const uchar* edge = edges.ptr<uchar>(y);
            const short* dx_row = dx.ptr<short>(y);
            const short* dy_row = dy.ptr<short>(y);
            for (int x = 0; x < edges.cols; ++x) {
                if (!edge[x]) {
                    continue;
                }
                const float vx = dx_row[x], vy = dy_row[x];
                if (vx == 0 && vy == 0) {
                    continue;
                }
                const float magnitude = std::sqrt(vx * vx + vy * vy);
                if (magnitude < 1.0f) {
                    continue;
                }
                voted[thread].emplace_back(x, y);
                int sx = cvRound((vx * idp) * 1024 / magnitude);
                int sy = cvRound((vy * idp) * 1024 / magnitude);
                const int x0 = cvRound((x * idp) * 1024);
                const int y0 = cvRound((y * idp) * 1024);
                for (int direction = 0; direction < 2; ++direction) {
                    const int steps =
                        std::min({max_radius, last_step(x0, sx, acols), last_step(y0, sy, arows)});
                    int x1 = x0, y1 = y0;
                    for (int r = 0; r <= steps; ++r, x1 += sx, y1 += sy) {
                        ++votes[(y1 >> fixed_bits) * astep + (x1 >> fixed_bits)];
                    }
                    sx = -sx;
                    sy = -sy;
                }
            }
        }
    });
    cv::Mat accumulator;
    for (cv::Mat& part : accumulators) {
        if (part.empty()) {
            continue;
        }
        if (accumulator.empty()) {
            accumulator = part;
        } else {
            accumulator += part;
        }
        part.release();
    }
    for (const std::vector<cv::Point>& part : voted) {
        voters.count += part.size();
    }
    const size_t padded = (voters.count + lane_width - 1) / lane_width * lane_width;
    voters.x.assign(padded, far_away);
    voters.y.assign(padded, far_away);
    // In tiles: a tile's distances to a centre lie close together, and so
    // do the bins they count into. The order of the counts changes nothing.
    constexpr int tile = 16;
    for (std::vector<cv::Point>& part : voted) {
        std::sort(part.begin(), part.end(), [](cv::Point a, cv::Point b) {
            const cv::Point tile_a(a.x / tile, a.y / tile), tile_b(b.x / tile, b.y / tile);
            return std::tie(tile_a.y, tile_a.x, a.y, a.x) < std::tie(tile_b.y, tile_b.x, b.y, b.x);
        });
    }
    size_t at = 0;
    for (const std::vector<cv::Point>& part : voted) {
        for (const cv::Point& pixel : part) {
            voters.x[at] = float(pixel.x);
            voters.y[at] = float(pixel.y);
            ++at;
        }
    }
    return accumulator;
}

// The accumulator's 4-neighbour maxima above the threshold, most votes
// first, then by place.
std::vector<int> centres_of(const cv::Mat& accumulator, int threshold)
{
    std::vector<int> centres;
    const int acols = accumulator.cols;
    const int* votes = accumulator.ptr<int>();
    for (int y = 1; y < accumulator.rows - 1; ++y) {
        for (int x = 1, base = y * acols + 1; x < acols - 1; ++x, ++base) {
            if (votes[base] > threshold && votes[base] > votes[base - 1] && votes[base] >= votes[base + 1] &&
                votes[base] > votes[base - acols] && votes[base] >= votes[base + acols]) {
                centres.push_back(base);
            }
        }
    }
    std::sort(centres.begin(), centres.end(),
              [votes](int a, int b) { return votes[a] > votes[b] || (votes[a] == votes[b] && a < b); });
    return centres;
}

// The library's order: most support, then the larger radius, then the
// smaller x, then the smaller y.
bool comes_first(const Found& a, const Found& b)
{
    if (a.support != b.support) {
        return a.support > b.support;
    }
    if (a.circle[2] != b.circle[2]) {
        return a.circle[2] > b.circle[2];
    }
    if (a.circle[0] != b.circle[0]) {
        return a.circle[0] < b.circle[0];
    }
    return a.circle[1] < b.circle[1];
}

} // namespace

std::vector<cv::Vec3f> find(const cv::Mat& grey, const Settings& settings, common::Progress* progress)
{
    CV_Assert(!grey.empty() && grey.type() == CV_8UC1 && settings.min_distance > 0);
    cv::Mat dx, dy, edges;
    cv::Sobel(grey, dx, CV_16S, 1, 0, 3, 1, 0, cv::BORDER_REPLICATE);
    cv::Sobel(grey, dy, CV_16S, 0, 1, 3, 1, 0, cv::BORDER_REPLICATE);
    cv::Canny(dx, dy, edges, std::max(1, settings.edge_threshold / 2), settings.edge_threshold, false);

    const int max_radius = std::max(grey.rows, grey.cols);
    Voters voters;
    const cv::Mat accumulator = vote(edges, dx, dy, max_radius, voters);
    dx.release();
    dy.release();
    edges.release();
    if (voters.count == 0) {
        return {};
    }
    const std::vector<int> centres = centres_of(accumulator, settings.centre_threshold);
    if (progress) {
        progress->total = long(centres.size());
    }
    std::vector<Found> found = radii(voters, centres, accumulator.cols, max_radius, settings.centre_threshold,
                                     settings.lanes && lanes_available(), progress);
    std::sort(found.begin(), found.end(), comes_first);

    // Greedily, none closer than the least distance to one kept before it.
    const float min_distance = float(settings.min_distance);
    const float min_distance2 = min_distance * min_distance;
    std::vector<cv::Vec3f> kept;
    for (const Found& candidate : found) {
        const cv::Vec3f& circle = candidate.circle;
        const bool apart = std::none_of(kept.begin(), kept.end(), [&](const cv::Vec3f& before) {
            const float distance_x = circle[0] - before[0], distance_y = circle[1] - before[1];
            return distance_x * distance_x + distance_y * distance_y < min_distance2;
        });
        if (apart) {
            kept.push_back(circle);
        }
    }
    return kept;
}

} // namespace circles

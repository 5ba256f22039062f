#include "search.hpp"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <climits>
#include <cmath>
#include <exception>
#include <thread>
#include <tuple>

#include <opencv2/imgproc.hpp>

#if defined(__GNUC__) && defined(__x86_64__)
#define CIRCLES_LANES 1
#include <immintrin.h>
#endif

namespace circles {
namespace {

// The library's constants for this call: the radii run from 0 to the
// picture's larger side, the accumulator has the picture's resolution, and
// a radius is binned at a tenth of a pixel. The float arithmetic below is
// the library's, operation for operation (no contraction: see Suite.cmake).
constexpr float dp = 1.f;
constexpr int min_radius = 0;
constexpr int bins_per_pixel = 10;
// Vote steps are 10-bit fixed point.
constexpr int fixed_bits = 10;

// Runs `body(thread, from, to)` over [0, count) on every core, `chunk` at a
// time as each thread frees up. What a thread throws is thrown here, once
// all have stopped.
template <class Body> void on_every_core(int threads, int count, int chunk, const Body& body)
{
    std::atomic<int> next{0};
    std::exception_ptr failure;
    std::atomic<bool> failed{false};
    auto run = [&](int thread) {
        try {
            for (int from = next.fetch_add(chunk); from < count && !failed; from = next.fetch_add(chunk)) {
                body(thread, from, std::min(count, from + chunk));
            }
        } catch (...) {
            if (!failed.exchange(true)) {
                failure = std::current_exception();
            }
        }
    };
    std::vector<std::thread> helpers;
    for (int thread = 1; thread < threads; ++thread) {
        try {
            helpers.emplace_back(run, thread);
        } catch (...) {
            // No thread or no memory for one: those there are share the work.
            break;
        }
    }
    run(0);
    for (std::thread& helper : helpers) {
        helper.join();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

int threads_for(int count)
{
    return std::max(1, std::min(cv::getNumThreads(), count));
}

// The edge pixels that voted, as floats, padded to whole lanes with pixels
// too far to count.
struct Voters {
    std::vector<float> x, y;
    size_t count = 0;
};
constexpr float far_away = 1e19f; // its square, twice, is still finite
constexpr int lane_width = 8;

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

struct Found {
    cv::Vec3f circle;
    int support;
};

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

// One centre's histogram of distances, the bins it touched, and the extra
// bin `bins` that the pixels beyond the largest radius go to.
struct Histogram {
    int* bins;
    int lowest = INT_MAX;
    int highest = -1;
};

// Counts the voters [from, to) into the histograms of the centres, one
// pixel at a time. The distance is the library's: the float square, its
// correctly rounded root, times ten, rounded half to even.
void count_plainly(const Voters& voters, size_t from, size_t to, const cv::Point2f* centres,
                   Histogram* histograms, int block, float max_radius2, int bins)
{
    for (int c = 0; c < block; ++c) {
        Histogram& histogram = histograms[c];
        for (size_t k = from; k < to; ++k) {
            const float dx = centres[c].x - voters.x[k], dy = centres[c].y - voters.y[k];
            const float r2 = dx * dx + dy * dy;
            if (!(r2 <= max_radius2)) {
                continue;
            }
            // (d - min_radius) / dr * bins_per_pixel, with 0 and 1: d * 10.
            const int bin = std::min(bins - 1, cvRound(std::sqrt(r2) * float(bins_per_pixel)));
            ++histogram.bins[bin];
            histogram.lowest = std::min(histogram.lowest, bin);
            histogram.highest = std::max(histogram.highest, bin);
        }
    }
}

#if CIRCLES_LANES
// The same, eight voters at a time: the same operations on each lane, the
// rounding the processor's default, half to even, as cvRound's. Two centres
// go side by side, so that a run of voters in one bin, whose counts wait on
// each other, has the other centre's counts to overlap with.
struct LaneCentre {
    __m256 cx, cy;
    __m256i lowest, highest;
};

__attribute__((target("avx2"))) inline __m256i bins_in_lanes(LaneCentre& centre, __m256 x, __m256 y,
                                                             __m256 limit, __m256i top, __m256i beyond)
{
    const __m256 dx = _mm256_sub_ps(centre.cx, x);
    const __m256 dy = _mm256_sub_ps(centre.cy, y);
    const __m256 r2 = _mm256_add_ps(_mm256_mul_ps(dx, dx), _mm256_mul_ps(dy, dy));
    const __m256i within = _mm256_castps_si256(_mm256_cmp_ps(r2, limit, _CMP_LE_OQ));
    const __m256i bin = _mm256_min_epi32(
        top, _mm256_cvtps_epi32(_mm256_mul_ps(_mm256_sqrt_ps(r2), _mm256_set1_ps(float(bins_per_pixel)))));
    centre.lowest = _mm256_min_epi32(centre.lowest, _mm256_blendv_epi8(centre.lowest, bin, within));
    centre.highest = _mm256_max_epi32(centre.highest, _mm256_blendv_epi8(centre.highest, bin, within));
    return _mm256_blendv_epi8(beyond, bin, within);
}

__attribute__((target("avx2"))) void count_in_lanes(const Voters& voters, size_t from, size_t to,
                                                    const cv::Point2f* centres, Histogram* histograms,
                                                    int block, float max_radius2, int bins)
{
    const __m256 limit = _mm256_set1_ps(max_radius2);
    const __m256i top = _mm256_set1_epi32(bins - 1);
    const __m256i beyond = _mm256_set1_epi32(bins);
    for (int c = 0; c < block; c += 2) {
        // An odd block's last centre goes alone.
        const int d = std::min(c + 1, block - 1);
        int* first = histograms[c].bins;
        int* second = d != c ? histograms[d].bins : nullptr;
        LaneCentre pair[2];
        for (int k = 0; k < 2; ++k) {
            const cv::Point2f at = centres[k ? d : c];
            pair[k] = {_mm256_set1_ps(at.x), _mm256_set1_ps(at.y), _mm256_set1_epi32(INT_MAX),
                       _mm256_set1_epi32(-1)};
        }
        alignas(32) int at_first[lane_width], at_second[lane_width];
        for (size_t k = from; k < to; k += lane_width) {
            const __m256 x = _mm256_loadu_ps(&voters.x[k]), y = _mm256_loadu_ps(&voters.y[k]);
            _mm256_store_si256(reinterpret_cast<__m256i*>(at_first),
                               bins_in_lanes(pair[0], x, y, limit, top, beyond));
            if (!second) {
                for (int lane = 0; lane < lane_width; ++lane) {
                    ++first[at_first[lane]];
                }
                continue;
            }
            _mm256_store_si256(reinterpret_cast<__m256i*>(at_second),
                               bins_in_lanes(pair[1], x, y, limit, top, beyond));
            for (int lane = 0; lane < lane_width; ++lane) {
                ++first[at_first[lane]];
                ++second[at_second[lane]];
            }
        }
        for (int k = 0; k < (second ? 2 : 1); ++k) {
            Histogram& histogram = histograms[k ? d : c];
            alignas(32) int low[lane_width], high[lane_width];
            _mm256_store_si256(reinterpret_cast<__m256i*>(low), pair[k].lowest);
            _mm256_store_si256(reinterpret_cast<__m256i*>(high), pair[k].highest);
            for (int lane = 0; lane < lane_width; ++lane) {
                histogram.lowest = std::min(histogram.lowest, low[lane]);
                histogram.highest = std::max(histogram.highest, high[lane]);
            }
        }
    }
}
#endif

// The library's radius for one histogram, and the edge pixels that support
// it: windows of ten bins laid from the top down, each from the highest bin
// not yet taken that holds a pixel, the bin below each window skipped; the
// best count per radius wins, the later window on a tie. Only the bins the
// centre touched are looked at: above and below them every bin is empty,
// where the library's walk changes nothing. They are cleared for the next.
Found radius_of(Histogram& histogram, cv::Point2f centre)
{
    int max_count = 0;
    float r_best = 0;
    int* bins = histogram.bins;
    for (int j = histogram.highest; j > 0 && j >= histogram.lowest; j--) {
        if (bins[j]) {
            const int upbin = j;
            int count = 0;
            for (; j > upbin - bins_per_pixel && j >= 0; j--) {
                count += bins[j];
            }
            const float r = (upbin + j) / 2.f / bins_per_pixel * dp + min_radius;
            if ((count * r_best >= max_count * r) || (r_best < FLT_EPSILON && count >= max_count)) {
                r_best = r;
                max_count = count;
            }
        }
    }
    if (histogram.highest >= 0) {
        std::fill(bins + histogram.lowest, bins + histogram.highest + 1, 0);
    }
    histogram.lowest = INT_MAX;
    histogram.highest = -1;
    return {cv::Vec3f(centre.x, centre.y, r_best), max_count};
}

// Centres take their radii a block at a time: the block's histograms fill
// from one chunk of voters at a time, which stays in the nearest cache.
constexpr int centres_a_block = 4;
constexpr size_t voters_a_chunk = 2048;

std::vector<Found> radii(const Voters& voters, const std::vector<int>& centres, int acols, int max_radius,
                         int threshold, bool lanes, common::Progress* progress)
{
    const int bins = cvRound((max_radius - min_radius) / dp * bins_per_pixel);
    const float max_radius2 = (float)max_radius * max_radius;
    const int count = int(centres.size());
    const int threads = threads_for((count + centres_a_block - 1) / centres_a_block);
    std::vector<std::vector<Found>> found(threads);
    // Each thread's histograms, with the bin beyond.
    std::vector<std::vector<int>> storage(threads);
    const size_t padded = voters.x.size();
    auto count_chunk = count_plainly;
#if CIRCLES_LANES
    if (lanes) {
        count_chunk = count_in_lanes;
    }
#else
    static_cast<void>(lanes);
#endif
    on_every_core(threads, count, centres_a_block, [&](int thread, int from, int to) {
        std::vector<int>& bins_of_thread = storage[thread];
        if (bins_of_thread.empty()) {
            bins_of_thread.assign(size_t(centres_a_block) * (bins + 1), 0);
        }
        const int block = to - from;
        cv::Point2f at[centres_a_block];
        Histogram histograms[centres_a_block];
        for (int c = 0; c < block; ++c) {
            const int y = centres[from + c] / acols;
            const int x = centres[from + c] - y * acols;
            at[c] = cv::Point2f((x + 0.5f) * dp, (y + 0.5f) * dp);
            histograms[c].bins = &bins_of_thread[size_t(c) * (bins + 1)];
        }
        for (size_t chunk = 0; chunk < padded; chunk += voters_a_chunk) {
            count_chunk(voters, chunk, std::min(padded, chunk + voters_a_chunk), at, histograms, block,
                        max_radius2, bins);
        }
        for (int c = 0; c < block; ++c) {
            const Found circle = radius_of(histograms[c], at[c]);
            histograms[c].bins[bins] = 0;
            if (circle.support > threshold) {
                found[thread].push_back(circle);
            }
        }
        if (progress) {
            progress->done += block;
        }
    });
    std::vector<Found> all;
    for (const std::vector<Found>& part : found) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

} // namespace

bool lanes_available()
{
#if CIRCLES_LANES
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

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

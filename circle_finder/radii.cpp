#include "radii.hpp"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>

#include "cores.hpp"
#include "search.hpp"

#if defined(__GNUC__) && defined(__x86_64__)
#define CIRCLES_LANES 1
#include <immintrin.h>
#endif

namespace circles {
namespace {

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

} // namespace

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

bool lanes_available()
{
#if CIRCLES_LANES
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

} // namespace circles

// progress: how far a long piece of work is, in its own units (tiles,
// channels), counted by the threads that do it and read by the windows'.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <utility>

#include <opencv2/core.hpp>

namespace common {

struct Progress {
    explicit Progress(std::string what = "") : doing(std::move(what)) {}

    std::string doing;          // what the user is told, e.g. "Matching the template"
    std::atomic<long> total{0}; // units in all, once the work knows; 0: not known in advance
    std::atomic<long> done{0};  // units done so far, only ever more
    // Whether the status bar also tells the time left, from the pace so far.
    std::atomic<bool> time_left{false};

    // From the work's thread: an image to show in `window` until the result
    // (a preview), and what the status bar says of it.
    void offer(const std::string& window, const cv::Mat& image, const std::string& what)
    {
        const std::lock_guard<std::mutex> hold(mutex);
        offered = {window, image, what, true};
    }
    // From the windows' thread: what was offered since last asked, if anything.
    bool take(std::string& window, cv::Mat& image, std::string& what)
    {
        const std::lock_guard<std::mutex> hold(mutex);
        if (!offered.fresh) {
            return false;
        }
        window = offered.window;
        image = offered.image;
        what = offered.what;
        offered = {};
        return true;
    }

  private:
    struct Offer {
        std::string window;
        cv::Mat image;
        std::string what;
        bool fresh = false;
    };
    std::mutex mutex;
    Offer offered;
};

} // namespace common

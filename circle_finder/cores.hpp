// cores: work shared out over every core, a piece at a time as each thread
// frees up.
#pragma once

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>

namespace circles {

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

inline int threads_for(int count)
{
    return std::max(1, std::min(cv::getNumThreads(), count));
}

} // namespace circles

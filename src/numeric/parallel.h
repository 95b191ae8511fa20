// Work spread over threads: f(i, thread) for every i in [0, n), each index taken once, by
// whichever thread comes first. Callers keep their results per index, so the outcome never
// depends on the thread count. The first exception a thread throws is rethrown here once all
// threads have stopped.
#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

template <class F> void parallel_for(int threads, long n, F &&f)
{
    if (threads <= 1 || n <= 1) {
        for (long i = 0; i < n; i++) f(i, 0);
        return;
    }
    const int T = n < threads ? static_cast<int>(n) : threads;
    std::atomic<long> next{0};
    std::exception_ptr error;
    std::mutex error_lock;
    auto work = [&](int t) {
        try {
            for (long i; (i = next.fetch_add(1)) < n;) f(i, t);
        } catch (...) {
            std::lock_guard<std::mutex> g(error_lock);
            if (!error) error = std::current_exception();
            next.store(n);
        }
    };
    std::vector<std::thread> pool;
    pool.reserve(static_cast<size_t>(T - 1));
    for (int t = 1; t < T; t++) pool.emplace_back(work, t);
    work(0);
    for (auto &th : pool) th.join();
    if (error) std::rethrow_exception(error);
}

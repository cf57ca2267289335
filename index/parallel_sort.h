// quicksort::ParallelSort: the result of quicksort::Sort, on several threads.
//
// The first partition steps run in rounds, each step exactly as Sort takes
// it and the steps of a round on several threads, until there are ranges
// enough for the threads; every remaining range is then sorted whole by
// one thread. Sort's result on a range depends
// on that range's items alone, so the items end in the very order Sort
// gives, equal ones included. compare must be safe to call from several
// threads at once. Without a thread (or the memory for the range list) the
// rest is sorted by the calling thread.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

#include "index/quicksort.h"

namespace quicksort {

// work(begin, end) over [0, count) cut into `threads` runs, one a thread
// (the calling thread takes the first and any whose thread could not start).
template <class Work>
void RunInParts(size_t count, int threads, Work work) {
    if (threads <= 1 || count < static_cast<size_t>(threads)) {
        work(size_t{0}, count);
        return;
    }
    auto begin = [&](int part) { return count * static_cast<size_t>(part) / static_cast<size_t>(threads); };
    std::vector<std::thread> helpers;
    int started = 1;
    try {
        helpers.reserve(static_cast<size_t>(threads) - 1);
        for (; started < threads; ++started) helpers.emplace_back(work, begin(started), begin(started + 1));
    } catch (...) {  // the parts from `started` on are done here
    }
    work(begin(0), begin(1));
    for (int part = started; part < threads; ++part) work(begin(part), begin(part + 1));
    for (std::thread& helper : helpers) helper.join();
}

template <class E, class Compare>
void ParallelSort(E* items, size_t count, Compare compare, int threads) {
    struct Range {
        std::ptrdiff_t lo, hi;
        std::ptrdiff_t Size() const { return hi - lo + 1; }
    };
    // Below this a range is not split further: thread hand-over costs more.
    constexpr std::ptrdiff_t kSmallestSplit = 4096;
    if (threads <= 1 || count < 2 * static_cast<size_t>(kSmallestSplit)) {
        Sort(items, count, compare);
        return;
    }
    std::vector<Range> ranges;
    try {
        // A few ranges a thread, so one unlucky pivot does not leave a thread
        // with most of the work. Each round splits every range still above
        // the smallest split, the ranges of a round on threads of their own.
        const size_t wanted = static_cast<size_t>(threads) * 4;
        std::vector<Range> halves;
        // Never grown after this: no step is lost to a failed allocation.
        ranges.reserve(2 * wanted);
        halves.reserve(2 * wanted);
        ranges.push_back({0, static_cast<std::ptrdiff_t>(count) - 1});
        while (ranges.size() < wanted) {
            halves.assign(2 * ranges.size(), Range{0, -1});  // empty halves are dropped below
            bool split = false;
            for (const Range& r : ranges) split = split || r.Size() > kSmallestSplit;
            if (!split) break;
            RunInParts(ranges.size(), std::min<int>(threads, static_cast<int>(ranges.size())),
                       [&](size_t begin, size_t end) {
                           for (size_t i = begin; i < end; ++i) {
                               const Range r = ranges[i];
                               if (r.Size() <= kSmallestSplit) {
                                   halves[2 * i] = r;
                                   continue;
                               }
                               std::ptrdiff_t left, right;
                               Partition(items, r.lo, r.hi, compare, &left, &right);
                               // A range all of one value leaves nothing to sort.
                               if (r.lo < right) halves[2 * i] = {r.lo, right};
                               if (left < r.hi) halves[2 * i + 1] = {left, r.hi};
                           }
                       });
            ranges.clear();
            for (const Range& h : halves)
                if (h.lo < h.hi) ranges.push_back(h);
        }
    } catch (...) {  // no memory for the lists (taken before any step): one thread
        Sort(items, count, compare);
        return;
    }
    // The largest first, so the last ranges handed out are short.
    std::sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) { return a.Size() > b.Size(); });
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i = next.fetch_add(1); i < ranges.size(); i = next.fetch_add(1))
            SortRange(items, ranges[i].lo, ranges[i].hi, compare);
    };
    std::vector<std::thread> helpers;
    try {
        helpers.reserve(static_cast<size_t>(threads) - 1);
        for (int t = 1; t < threads; ++t) helpers.emplace_back(work);
    } catch (...) {  // fewer threads: the ones started and this one do it all
    }
    work();
    for (std::thread& helper : helpers) helper.join();
}

}  // namespace quicksort

// Waiting for another thread to change an atomic word. On Linux the thread
// sleeps on the word (a futex); the Win32 build's library emulates that
// wait and was seen to sleep through the wake-up, so there it yields in a
// loop until the word changes.
#pragma once

#include <atomic>
#include <thread>

template <typename T>
void WaitWhileEqual(const std::atomic<T>& word, T old) {
#ifdef _WIN32
    while (word.load(std::memory_order_acquire) == old) std::this_thread::yield();
#else
    word.wait(old, std::memory_order_acquire);
#endif
}

template <typename T>
void WakeWaiters(std::atomic<T>& word) {
#ifndef _WIN32
    word.notify_all();
#else
    (void)word;
#endif
}

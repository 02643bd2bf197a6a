#pragma once
// Waiting in tests for something another thread or process brings about:
// the condition is polled until it holds or the time is up.

#include <chrono>
#include <functional>
#include <thread>

namespace kavro::test {

// True as soon as `condition` holds; false if it still does not after
// `timeout`. Polls every `poll`, so a short-lived state is seen too.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10),
                       std::chrono::microseconds poll = std::chrono::milliseconds(1)) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(poll);
    }
    return true;
}

}  // namespace kavro::test

#pragma once
// A host without a window: no frames are shown (screenshots still render
// from video memory), input comes from a script or from the test that owns
// the Machine, and waiting sleeps on a condition variable.

#include <condition_variable>
#include <memory>
#include <mutex>

#include "pc/Host.h"

namespace pc {

class HeadlessHost final : public Host {
public:
    static std::unique_ptr<HeadlessHost> create() { return std::make_unique<HeadlessHost>(); }

    void attach(Machine&) override {}
    bool pumpEvents() override { return false; }
    bool showsFrames() const override { return false; }
    bool needsRepaint() override { return false; }
    void present(const IndexedFrame&, const FrameRows&) override {}
    std::chrono::nanoseconds frameInterval() const override {
        return std::chrono::milliseconds(16);
    }
    void waitForEvents(std::chrono::nanoseconds timeout) override;
    void wake() override;

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_woken = false;
};

}  // namespace pc

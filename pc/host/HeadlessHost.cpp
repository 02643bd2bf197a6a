/*
 * Sleeps until the timeout or a wake(); the flag lets a wake that comes before the wait still end
 * it.
 */
#include "pc/host/HeadlessHost.h"

namespace pc {

void HeadlessHost::waitForEvents(std::chrono::nanoseconds timeout) {
    std::unique_lock lock(m_mutex);
    m_wake.wait_for(lock, timeout, [this] { return m_woken; });
    m_woken = false;
}

void HeadlessHost::wake() {
    {
        std::lock_guard lock(m_mutex);
        m_woken = true;
    }
    m_wake.notify_one();
}

}  // namespace pc

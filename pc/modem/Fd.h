/*
 * Owns one Unix file descriptor and closes it on destruction. A move leaves -1 behind, which
 * reset() skips; copying is deleted because two owners would both close the same number.
 */
#pragma once
// An owned file descriptor, closed when dropped.

#include <unistd.h>

#include <utility>

namespace pc::modem {

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        // Without this test a self-move would close the descriptor in reset().
        if (this != &other) {
            reset();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    [[nodiscard]] int get() const { return m_fd; }
    [[nodiscard]] bool valid() const { return m_fd >= 0; }
    void reset() {
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }

private:
    int m_fd = -1;
};

}  // namespace pc::modem

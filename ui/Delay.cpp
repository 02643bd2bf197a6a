#include "ui/Delay.h"

namespace ui {

void Delay::delayFraction(uint64_t units, uint64_t numerator, uint64_t denominator) {
    if (denominator == 0) {
        return;
    }
    const auto unitNanos = static_cast<uint64_t>(DelayUnit.count());
    wait(std::chrono::nanoseconds(units * numerator * unitNanos / denominator));
}

}  // namespace ui

#pragma once
// What every engine fuzz target checks: a failed check names the target and
// aborts, so the fuzzer keeps the input; no report text may be longer than
// the status window's 255 characters.

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "engine/EngineReports.h"

namespace engine::fuzz {

inline void checkOrAbort(const char* target, bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "%s: %s\n", target, what);
        std::abort();
    }
}

class CheckedReports final : public StatusReports {
public:
    explicit CheckedReports(const char* target) : m_target(target) {}
    void reportValue32(StatusCode, uint32_t) override {}
    void reportValue16(StatusCode, uint16_t) override {}
    void reportText(StatusCode, std::string_view text) override {
        checkOrAbort(m_target, text.size() <= 255, "a report text longer than 255 characters");
    }

private:
    const char* m_target;
};

}  // namespace engine::fuzz

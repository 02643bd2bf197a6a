#pragma once
// The modem a run of kavro starts lives on by itself (detached) while a call
// is up and for its linger time after: a test that ends early, passing or
// failing, would leave it running. These find the kavro-modem processes
// serving a socket inside a test's folder and end them, so the folder's end
// ends the modem its runs started.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <vector>

namespace kavro::test {

// This user's kavro-modem processes (the one built here) whose --socket
// lies inside `folder`.
std::vector<pid_t> modemsServing(const std::filesystem::path& folder);

// Ends them: SIGTERM (the modem hangs up and removes its socket), SIGKILL for
// one still there after `grace`; returns once each has ended.
void endModemsServing(const std::filesystem::path& folder,
                      std::chrono::milliseconds grace = std::chrono::milliseconds(2000));

// Whether the process has ended (gone, or a zombie waiting for its parent).
bool processEnded(pid_t pid);

}  // namespace kavro::test

#pragma once
// The child's end of the channel to the parent's virtual PC (ChannelWire.h).
// Machine::create finds it and builds the child's devices from the parent's
// state; while the program runs, INT 10h host-service requests and far
// calls the child cannot serve itself go to the parent and wait for its
// answer, the parent's keys arrive in the keyboard, and the port's line is
// taken and given back as the program installs and restores the port's
// interrupt vector.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>

#include "pc/exec/ChannelWire.h"

namespace pc::exec {

class ParentLink {
public:
    // The channel named in the environment, its Hello read; null when this
    // program was not started by a virtual PC (or the parent sent nothing
    // usable in time). The variable is removed, so the program's own
    // children do not take the channel for theirs.
    [[nodiscard]] static std::unique_ptr<ParentLink> fromEnvironment();
    ~ParentLink();
    ParentLink(const ParentLink&) = delete;
    ParentLink& operator=(const ParentLink&) = delete;

    const channel::ParentState& state() const { return m_state; }
    // The socket of the parent's line (cable protocol), once; -1 without a port.
    int takeLineSocket() { return m_lineSocket.release(); }

    // Memory the parent maps too, for the conventional arena; empty when it
    // could not be made (the parent then cannot read the child's memory).
    std::span<uint8_t> shareMemory(uint32_t bytes);

    // Starts the reader: keys from the parent go to onKey, and onClosed runs
    // once when the parent is gone. Call after shareMemory.
    void start(std::function<void(KeyEntry)> onKey, std::function<void()> onClosed);

    // Requests the parent serves synchronously: false when it is gone.
    bool interrupt(uint8_t vector, Registers& regs);
    bool farCall(FarPointer address);
    bool lendLine(bool take);

private:
    ParentLink(Fd channel, channel::ParentState state, Fd lineSocket);
    std::optional<channel::Message> request(const std::vector<uint8_t>& message);
    void readLoop();

    Fd m_channel;
    channel::ParentState m_state;
    Fd m_lineSocket;
    void* m_shared = nullptr;
    size_t m_sharedBytes = 0;

    std::function<void(KeyEntry)> m_onKey;
    std::function<void()> m_onClosed;
    std::mutex m_requestMutex;  // one request at a time
    std::mutex m_mutex;
    std::condition_variable m_replied;
    std::optional<channel::Message> m_reply;
    bool m_closed = false;
    int m_stopFd = -1;
    std::thread m_reader;
};

}  // namespace pc::exec

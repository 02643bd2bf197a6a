#pragma once
// What each command does: a handler per KeyCommand, filled in by the
// composition root as the features exist. A command without a handler is
// ignored.

#include <array>
#include <functional>

#include "core/KeyCommands.h"

namespace core {

class CommandHandlers {
public:
    // The argument is the macro number for KeyCommand::Macro, else 0.
    using Handler = std::function<void(uint8_t)>;

    void set(KeyCommand command, Handler handler) {
        m_handlers[index(command)] = std::move(handler);
    }
    // False when nothing handles the command.
    bool run(KeyCommand command, uint8_t argument = 0) const {
        const auto& handler = m_handlers[index(command)];
        if (!handler) {
            return false;
        }
        handler(argument);
        return true;
    }

private:
    static size_t index(KeyCommand command) { return static_cast<size_t>(command); }
    std::array<Handler, CommandCount> m_handlers;
};

}  // namespace core

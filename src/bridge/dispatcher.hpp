// Looks a command up by name, checks its arguments in declared order and runs
// its body. This is the one place where a stray exception becomes an error value.
#pragma once

#include <span>
#include <string_view>
#include <unordered_map>

#include "bridge/command_table.hpp"

namespace vesk {

class Dispatcher {
public:
    explicit Dispatcher(std::span<const CommandSpec> commands);

    /// Runs one command. `args` must be a JSON object; anything else is rejected.
    [[nodiscard]] CmdResult dispatch(std::string_view name, const Json& args) const noexcept;

    [[nodiscard]] bool knows(std::string_view name) const;

private:
    std::unordered_map<std::string_view, const CommandSpec*> by_name_;
};

/// The dispatcher over every host command.
const Dispatcher& host_dispatcher();

}  // namespace vesk

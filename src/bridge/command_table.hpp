// The host's named commands: name, argument keys in reading order, body.
#pragma once

#include <span>
#include <vector>

#include "bridge/args.hpp"

namespace vesk {

using CommandBody = CmdResult (*)(const Args&);

struct CommandSpec {
    const char* name;
    std::vector<ArgSpec> args;
    CommandBody body;
};

/// Every command the page may call, in a fixed order.
std::span<const CommandSpec> host_commands();

}  // namespace vesk

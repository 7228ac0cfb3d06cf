/*
 * Indexes the command table by name and turns each call into a CmdResult. An unknown name,
 * arguments that are not an object, or the first argument to fail its check ends as bad_input
 * before the body runs.
 */
#include "bridge/dispatcher.hpp"

#include <exception>
#include <string>

namespace vesk {

Dispatcher::Dispatcher(std::span<const CommandSpec> commands) {
    // The map holds views of the names and pointers to the specs, so the table must outlive the
    // dispatcher. emplace() keeps the first of two equal names.
    for (const auto& spec : commands) by_name_.emplace(spec.name, &spec);
}

bool Dispatcher::knows(std::string_view name) const { return by_name_.contains(name); }

CmdResult Dispatcher::dispatch(std::string_view name, const Json& args) const noexcept {
    try {
        const auto it = by_name_.find(name);
        if (it == by_name_.end()) return fail(FailureKind::bad_input, "unknown command: " + std::string(name));
        const CommandSpec& spec = *it->second;
        if (!args.is_object()) return fail(FailureKind::bad_input, std::string(name) + ": arguments must be a JSON object");
        for (const auto& arg : spec.args) {
            if (auto problem = check_arg(name, args, arg)) return fail(FailureKind::bad_input, std::move(*problem));
        }
        return spec.body(Args(args));
    } catch (const std::exception& e) {
        return fail(std::string(name) + " failed: " + e.what());
    } catch (...) {
        return fail(std::string(name) + " failed");
    }
}

const Dispatcher& host_dispatcher() {
    static const Dispatcher dispatcher(host_commands());
    return dispatcher;
}

}  // namespace vesk

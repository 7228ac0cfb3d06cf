// The guard of the tools' process groups. A tool dies with the host through
// its death signal, but what the tool started itself would be re-parented to
// init and run on. One small process per host (forked once, before the first
// tool) holds one end of a socket whose other end only the host holds: each
// tool, before it execs, tells the guard its group, and the host takes it off
// once it has ended the group. When the host is gone in any way (killed
// outright too), the guard reads end of file, kills every group still
// registered, and exits.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace vesk::proc {

/// The host's end of the guard's socket, starting the guard on first use;
/// -1 when it could not be started (tools then run unguarded). Safe to call
/// from any thread; a forked copy of the host gets a guard of its own.
int group_guard_socket();

/// One guard message: '+' registers the group led by `pid`, '-' takes it off.
/// Writes into `out` (at least kGuardMessageSize bytes) and returns the
/// length; no allocation, so the child may call it between clone and exec.
inline constexpr std::size_t kGuardMessageSize = 16;
std::size_t guard_message(char sign, pid_t pid, char* out) noexcept;

/// Tells the guard that the group led by `pid` is ended (call after the
/// group has been killed and before its leader is reaped, so the id never
/// names another group while the guard still holds it).
void guard_forget(pid_t pid) noexcept;

}  // namespace vesk::proc

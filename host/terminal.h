#pragma once
// Terminal side of the host layer. (Skeleton: the console work fills this in.)

namespace host {

// Puts the terminal's settings back as they were before the program changed them.
// Safe to call from a signal handler, idempotent, silent; a no-op if nothing was changed.
void restore_terminal() noexcept;

}  // namespace host

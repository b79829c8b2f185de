#include "host/terminal.h"

namespace host {

void restore_terminal() noexcept {}

}  // namespace host

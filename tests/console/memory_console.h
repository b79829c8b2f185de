// SPDX-License-Identifier: MIT
#pragma once
// The console over an in-memory screen and a scripted list of keys, for the unit tests.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/screen.h"
#include "runtime/runtime.h"

namespace console_test {

struct MemoryConsole {
  std::unique_ptr<console::MemoryScreen> screen = std::make_unique<console::MemoryScreen>();
  std::vector<console::KeyEvent> keys;
  std::size_t next_key = 0;
  std::vector<std::string> batches;  // the bytes of every show call
  int discards = 0;

  // The console_state window is the whole screen; the cursor where given. Standard input and
  // output are bound and opened, and no code is pending.
  MemoryConsole(int rows, int columns, console::Cursor cursor = {0, 0});
  ~MemoryConsole();

  void type(std::string_view codes);  // each byte one key
  std::string row(int r) const;       // the bytes of row r, trailing blanks trimmed
};

}  // namespace console_test

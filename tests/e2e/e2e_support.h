// SPDX-License-Identifier: MIT
#pragma once
// Shared checks of the end-to-end tests: the programs run in a pseudo-terminal (or with no
// terminal) in a temporary directory, as a user would run them.

#include "tests/support/pty_session.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace e2e {

using pty_test::kDeadline;
using pty_test::PtyOptions;
using pty_test::PtySession;
using test_support::bytes_from_hex;
using test_support::hex_text;
using test_support::TempDir;

inline std::string file_hex(const TempDir& dir, const char* name) {
  auto content = test_support::read_file(dir.file(name));
  return content ? hex_text(*content) : "(missing)";
}

inline std::set<std::string> files_in(const TempDir& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    names.insert(entry.path().filename());
  return names;
}

// Every row of the screen: the given ones, then blank rows to the bottom.
inline void expect_screen(const PtySession& s, const std::vector<std::string>& rows, int first_row = 0) {
  for (int r = first_row; r < s.rows(); ++r) {
    size_t i = static_cast<size_t>(r - first_row);
    EXPECT_EQ(s.row(r), i < rows.size() ? rows[i] : "") << "row " << r << " of\n" << s.screen();
  }
}

inline void expect_cursor(const PtySession& s, int row, int col) {
  EXPECT_EQ(s.cursor_row(), row) << s.screen();
  EXPECT_EQ(s.cursor_col(), col) << s.screen();
}

// The run ended by itself with this code, and the terminal is as it was before the run.
inline void expect_exit(PtySession& s, int code) {
  EXPECT_EQ(s.wait_exit(kDeadline), code) << s.screen();
  EXPECT_FALSE(s.exited_by_signal()) << "signal " << s.term_signal();
  EXPECT_EQ(s.terminal_settings(), s.terminal_settings_before());
}

inline std::unique_ptr<PtySession> start_in(const std::string& program, const TempDir& dir,
                                            PtyOptions options = {}) {
  options.cwd = dir.path();
  auto s = PtySession::start({program}, options);
  EXPECT_TRUE(s) << "cannot start " << program;
  return s;
}

}  // namespace e2e

// SPDX-License-Identifier: MIT
#pragma once
// Shared checks of the end-to-end tests: the programs run in a pseudo-terminal (or with no
// terminal) in a temporary directory, as a user would run them.

#include "tests/support/pty_session.h"

#include <gtest/gtest.h>

#include <csignal>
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

// The ways a run can be ended while it waits at the end for a late cursor answer: the ending
// signals, and a break typed or sent from elsewhere.
struct FinalWaitEnding {
  int sig;  // 0: Ctrl-C typed
  const char* why;
};
inline constexpr FinalWaitEnding kFinalWaitEndings[] = {{SIGTERM, "SIGTERM"},
                                                        {SIGHUP, "SIGHUP"},
                                                        {SIGQUIT, "SIGQUIT"},
                                                        {SIGUSR1, "SIGUSR1"},
                                                        {SIGINT, "SIGINT from elsewhere: a break"},
                                                        {0, "Ctrl-C: a break"}};

// Ends the run in that wait: an ending signal ends it by that signal, the terminal's settings
// back first; a break shows ^C on `caret_row` and ends it with 255.
inline void expect_final_wait_ending(PtySession& s, const FinalWaitEnding& ending, int caret_row) {
  if (ending.sig == 0) {
    s.type("\x03");
  } else {
    s.send_signal(ending.sig);
  }
  if (ending.sig == 0 || ending.sig == SIGINT) {
    expect_exit(s, 255);
    EXPECT_EQ(s.row(caret_row), "^C") << s.screen();
  } else {
    EXPECT_EQ(s.wait_exit(kDeadline), 128 + ending.sig) << s.screen();
    EXPECT_EQ(s.term_signal(), ending.sig);
    EXPECT_EQ(s.terminal_settings(), s.terminal_settings_before());
  }
}

// A run that ends with a run-time error while its standard output is redirected: the console
// stays on the terminal (`screen`, after `typed` once `prompt` shows) and only the report goes to
// standard output, or to standard error (here the terminal, on the row below) when standard
// output cannot take it.
inline void expect_report_follows_standard_output(const std::string& program, const std::string& prompt,
                                                  const std::string& typed, int code,
                                                  const std::vector<std::string>& screen,
                                                  const std::string& report) {
  struct Case {
    const char* redirect;
    bool in_file;
    const char* why;
  } const cases[] = {
      {">report.txt", true, "a file"},
      {">/dev/full", false, "a full disk: standard error instead"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir dir;
    // Empty: the reader's error 100 (the writer never reads it).
    ASSERT_TRUE(test_support::write_file(dir.file("Real48.out"), ""));
    PtyOptions options;
    options.cwd = dir.path();
    auto s = PtySession::start({"/bin/sh", "-c", std::string("exec \"$0\" ") + c.redirect, program}, options);
    ASSERT_TRUE(s);
    if (!typed.empty()) {
      ASSERT_TRUE(s->wait_for_text(prompt, kDeadline)) << s->screen();
      s->type(typed);
    }
    expect_exit(*s, code);
    std::vector<std::string> rows = screen;
    if (c.in_file) {
      EXPECT_EQ(test_support::read_file(dir.file("report.txt")), report + "\n");
    } else {
      rows.push_back(report);
    }
    expect_screen(*s, rows);
  }
}

inline std::unique_ptr<PtySession> start_in(const std::string& program, const TempDir& dir,
                                            PtyOptions options = {}) {
  options.cwd = dir.path();
  auto s = PtySession::start({program}, options);
  EXPECT_TRUE(s) << "cannot start " << program;
  return s;
}

}  // namespace e2e

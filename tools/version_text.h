// SPDX-License-Identifier: MIT
#pragma once
// The --version text of every program of the package, in the form GNU tools give it, so that
// the four programs say the same thing and a new release changes it in one place (R48_VERSION
// comes from the project's version in CMake).
//
// A macro, not a function, so that the text is one string literal: the console programs hand
// it to the run-time layer as a plain C string and the data tools write it as a string_view.
#define R48_VERSION_TEXT(program)                                 \
  program " (real48tools) " R48_VERSION                           \
          "\n"                                                    \
          "Copyright (C) 2026 the real48tools authors.\n"         \
          "License MIT: <https://opensource.org/licenses/MIT>.\n" \
          "There is NO WARRANTY, to the extent permitted by law.\n"

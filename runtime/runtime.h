// SPDX-License-Identifier: MIT
#pragma once
// Record files, the run state, start-up, termination, the error numbers and the command line.
#include "runtime/command_line.h"
#include "runtime/error_codes.h"
#include "runtime/file_mode.h"
#include "runtime/record_file.h"
#include "runtime/run_state.h"

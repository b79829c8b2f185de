#pragma once
// Record files, the run state, start-up, termination and the error numbers.
#include "runtime/error_codes.h"
#include "runtime/file_mode.h"
#include "runtime/record_file.h"
#include "runtime/run_state.h"

// SPDX-License-Identifier: MIT
#pragma once
// The error numbers a run can end with, as runtime::error_... for every floor above the host:
// the list itself is host/error_numbers.h, so a new number is added there alone.
#include "host/error_numbers.h"

namespace runtime {

using namespace host::error_numbers;

}  // namespace runtime

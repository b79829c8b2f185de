# SPDX-License-Identifier: MIT
r48_add_fuzzer(console_editor_fuzzer ${CMAKE_CURRENT_SOURCE_DIR}/console_editor.cpp console runtime real48 host)

// SPDX-License-Identifier: MIT
#ifndef REAL48_REAL48_C_H
#define REAL48_REAL48_C_H
/* Real48 from C and from any language that calls C (Python's ctypes, Rust, Go, C#): the
 * same conversions as real48/real48.h, on the six bytes of a record as they stand, in plain
 * C99. Link the real48 library (pkg-config --cflags --libs real48).
 *
 *     uint8_t record[6];
 *     if (real48_parse("123.456", 7, record) == REAL48_OK) {
 *       char text[REAL48_TEXT_SIZE];
 *       real48_format(record, real48_form(17, -1), text, sizeof text);  // " 1.2345600000E+02"
 *     }
 *
 * Record layout, rounding, the number syntax and its limits: see real48/real48.h. No
 * function allocates, keeps state or reads beyond the sizes it is given; every one may be
 * called from any thread. */

#include <stddef.h>
#include <stdint.h>

#include "real48/real48_export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Why a conversion gave no record. */
typedef enum real48_status {
  REAL48_OK = 0,
  REAL48_NOT_A_NUMBER = 1, /* text not of the number syntax; a NaN */
  REAL48_OUT_OF_RANGE = 2  /* a number beyond a limit: too large, or an exponent too large */
} real48_status;

/* Room for any text of real48_format (52 characters) and of real48_exact_decimal (170),
 * each with its terminating zero byte. */
#define REAL48_TEXT_SIZE 53
#define REAL48_EXACT_DECIMAL_SIZE 171

/* The whole of text[0 .. length) as one number, into record. A text with anything before,
 * inside or after the number (a blank included) is REAL48_NOT_A_NUMBER; a whole number that
 * breaks a limit is REAL48_OUT_OF_RANGE. On failure record holds six zero bytes. */
REAL48_API real48_status real48_parse(const char* text, size_t length, uint8_t record[6]);

/* The number at the start of text: as real48_parse, but a byte that does not fit the
 * syntax ends the number, and *unconsumed (unless unconsumed is NULL) counts the bytes
 * after it (0 for a whole text; on failure, the bytes after a number out of range, or
 * length). */
REAL48_API real48_status real48_parse_prefix(const char* text, size_t length, uint8_t record[6],
                                             size_t* unconsumed);

/* The form for a field width and a count of decimals: decimals < 0 is scientific with
 * width - 6 significant digits (2 to 11), 0 to 11 fixed with that many decimals.
 * real48_form(17, -1) is the 17-column form " 1.2345600000E+02". */
REAL48_API int real48_form(int width, int decimals);

/* The text of record in a form (held within -11 to 11), with a terminating zero byte, in
 * buffer[0 .. size). Returns the text's length, or 0 (buffer unchanged) when size is below
 * length + 1; REAL48_TEXT_SIZE is always enough. Bytes past the terminator may change. */
REAL48_API size_t real48_format(const uint8_t record[6], int form, char* buffer, size_t size);

/* The exact decimal value ("0.1000000000000227373675443232059478759765625"), with a
 * terminating zero byte; returns the length, or 0 (buffer unchanged) when size is below
 * length + 1. REAL48_EXACT_DECIMAL_SIZE is always enough. */
REAL48_API size_t real48_exact_decimal(const uint8_t record[6], char* buffer, size_t size);

/* The same value as a double: exact for every record (a zero record gives +0.0 or -0.0 by its
 * sign bit). */
REAL48_API double real48_to_double(const uint8_t record[6]);

/* The double rounded to the nearest Real48 (an exact half away from zero). The rounded
 * magnitude decides, not the double's own: one that rounds below the smallest Real48 gives six
 * zero bytes (a double just below it may round up to it), and one that rounds above the
 * largest is REAL48_OUT_OF_RANGE (record: six zero bytes), as are the infinities; NaN is
 * REAL48_NOT_A_NUMBER. */
REAL48_API real48_status real48_from_double(double value, uint8_t record[6]);

/* count records, the first at records and each stride bytes after the one before (6 for a
 * packed array, the record size for a file of larger records), to values[0 .. count). */
REAL48_API void real48_array_to_double(const void* records, size_t count, size_t stride, double* values);

/* values[0 .. count) into count records spaced stride bytes apart, in order, stopping at the
 * first value that has no Real48 (as real48_from_double fails); returns how many were
 * written, count when all were. Only the 6 bytes of each record are written. */
REAL48_API size_t real48_array_from_double(const double* values, size_t count, void* records, size_t stride);

#ifdef __cplusplus
}
#endif

#endif /* REAL48_REAL48_C_H */

// SPDX-License-Identifier: MIT
// A C99 program that uses the installed real48 library through real48/real48_c.h only:
// every function of the C interface on a table of cases whose bytes and texts are known.
// Prints one line per failed check and exits 1 if any failed.
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <real48/real48_c.h>

// Both counters change only in check(); main prints them and turns a nonzero failure count into
// exit code 1.
static int failures = 0;
static int checks = 0;

// A failed check is counted and printed but does not stop the run, so one run reports all the
// failures. The detail is the input or the text actually obtained.
static void check(int ok, const char* what, const char* detail) {
  ++checks;
  if (!ok) {
    ++failures;
    printf("FAILED: %s (%s)\n", what, detail);
  }
}

// The room is exact: 6 pairs of digits and 5 blanks are 17 characters, and the terminator makes
// 18. The call that fills it has no bound, so a longer format needs a larger array here and in
// check_bytes.
static void hex_of(const uint8_t record[6], char out[18]) {
  sprintf(out, "%02X %02X %02X %02X %02X %02X", record[0], record[1], record[2], record[3], record[4],
          record[5]);
}

// Compares as text, so the expected bytes must be upper-case hex with single blanks. On a mismatch
// the bytes obtained are what gets printed.
static void check_bytes(const uint8_t record[6], const char* hex, const char* what) {
  char got[18];
  hex_of(record, got);
  check(strcmp(got, hex) == 0, what, got);
}

static const char* const zero = "00 00 00 00 00 00";

static void parsing(void) {
  // The first byte is the exponent plus 129, and the top bit of the last byte is the sign. For
  // -2.5 the 82 gives 2^1, and A0 is the sign plus 20, a fraction of 0.25: -(1.25 * 2). "1e$A" has
  // its exponent in hex, so it is 1e10. The failing cases expect six zero bytes, since a failure
  // also writes the record.
  static const struct {
    const char* text;
    real48_status status;
    const char* bytes;
  } cases[] = {
      {"1.5", REAL48_OK, "81 00 00 00 00 40"},
      {"123.456", REAL48_OK, "87 FE D4 78 E9 76"},
      {"-2.5", REAL48_OK, "82 00 00 00 00 A0"},
      {"1e$A", REAL48_OK, "A2 00 00 F9 02 15"},
      {"-0", REAL48_OK, "00 00 00 00 00 00"},
      {"", REAL48_NOT_A_NUMBER, "00 00 00 00 00 00"},
      {"abc", REAL48_NOT_A_NUMBER, "00 00 00 00 00 00"},
      {"1,5", REAL48_NOT_A_NUMBER, "00 00 00 00 00 00"},
      {" 1", REAL48_NOT_A_NUMBER, "00 00 00 00 00 00"},
      {"1e", REAL48_NOT_A_NUMBER, "00 00 00 00 00 00"},
      {"1e99x", REAL48_NOT_A_NUMBER, "00 00 00 00 00 00"},
      {"2e38", REAL48_OUT_OF_RANGE, "00 00 00 00 00 00"},
      {"1e64", REAL48_OUT_OF_RANGE, "00 00 00 00 00 00"},
      {"999999999999999999999999999999999999999", REAL48_OUT_OF_RANGE, "00 00 00 00 00 00"},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    // Filled with nonzero bytes first, so that the zeros expected after a failure must have been
    // written by the call.
    uint8_t record[6] = {1, 2, 3, 4, 5, 6};
    const real48_status status = real48_parse(cases[i].text, strlen(cases[i].text), record);
    check(status == cases[i].status, "real48_parse status", cases[i].text);
    check_bytes(record, cases[i].bytes, cases[i].text);
  }

  uint8_t record[6];
  // No text here is 99 characters long, so a count left unwritten would show.
  size_t unconsumed = 99;
  // The comma ends the number: "1" is taken and the 2 characters ",5" are left over.
  check(real48_parse_prefix("1,5", 3, record, &unconsumed) == REAL48_OK && unconsumed == 2, "prefix 1,5", "");
  check_bytes(record, "81 00 00 00 00 00", "prefix 1,5");
  // The number is taken up to the "x" even though its value is too large, so the count is 1.
  // real48_parse calls the same text not a number, because there the whole text has to be one.
  check(real48_parse_prefix("1e99x", 5, record, &unconsumed) == REAL48_OUT_OF_RANGE && unconsumed == 1,
        "prefix 1e99x", "");
  // With no number at the start nothing is consumed, so the count is the full length.
  check(real48_parse_prefix("x1", 2, record, &unconsumed) == REAL48_NOT_A_NUMBER && unconsumed == 2,
        "prefix x1", "");
  check(real48_parse(NULL, 0, record) == REAL48_NOT_A_NUMBER, "a null text of length 0", "");
  check(real48_parse_prefix("2.5x", 4, record, NULL) == REAL48_OK, "prefix without a count", "");
  check_bytes(record, "82 00 00 00 00 20", "prefix without a count");
}

static void formatting(void) {
  const uint8_t value[6] = {0x87, 0xFE, 0xD4, 0x78, 0xE9, 0x76};  // 123.456
  // With decimals at -1 the exponent form is used and the width sets the digits: 17 columns give
  // 10 decimals, 10 columns give 3, rounded. With decimals of 0 or more they count the digits
  // after the point, and width 0 adds no padding.
  static const struct {
    int width, decimals;
    const char* text;
  } cases[] = {
      {17, -1, " 1.2345600000E+02"}, {10, -1, " 1.235E+02"}, {0, 1, "123.5"}, {0, 0, "123"},
      {0, 11, "123.45600000000"},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    char buffer[REAL48_TEXT_SIZE];
    const size_t length =
        real48_format(value, real48_form(cases[i].width, cases[i].decimals), buffer, sizeof buffer);
    check(length == strlen(cases[i].text) && strcmp(buffer, cases[i].text) == 0, "real48_format", buffer);
  }
  char exact[18];  // the 17 columns and the terminator, exactly
  check(real48_format(value, real48_form(17, -1), exact, sizeof exact) == 17 &&
            strcmp(exact, " 1.2345600000E+02") == 0,
        "real48_format into exactly enough room", exact);
  // One byte short: the 17 columns fit but the terminator does not. The '#' shows that the first
  // byte was left alone, rather than a cut-off text being stored.
  char small[17];
  memset(small, '#', sizeof small);
  check(real48_format(value, real48_form(17, -1), small, sizeof small) == 0 && small[0] == '#',
        "real48_format into too little room", "");
  check(real48_format(value, 1000, exact, 0) == 0, "real48_format into no room", "");
  char enough[REAL48_TEXT_SIZE];  // SIZE_MAX for "enough", as some callers pass it
  check(real48_format(value, real48_form(17, -1), enough, SIZE_MAX) == 17 &&
            strcmp(enough, " 1.2345600000E+02") == 0,
        "real48_format with SIZE_MAX for its size", enough);
  char held[REAL48_TEXT_SIZE];
  real48_format(value, -1000, held, sizeof held);  // held to -11
  check(strcmp(held, " 1.2345600000E+02") == 0, "a form outside -11 to 11", held);

  // The exponent byte 7D is 125, so the scale is 2^-4 and the lowest mantissa bit is worth 2^-43.
  // That is why the exact text has 43 digits after the point.
  const uint8_t tenth[6] = {0x7D, 0xCD, 0xCC, 0xCC, 0xCC, 0x4C};
  const char* const tenth_text = "0.1000000000000227373675443232059478759765625";
  char decimal[REAL48_EXACT_DECIMAL_SIZE];
  check(real48_exact_decimal(tenth, decimal, sizeof decimal) == strlen(tenth_text) &&
            strcmp(decimal, tenth_text) == 0,
        "real48_exact_decimal", decimal);
  char short_room[10];
  memset(short_room, '#', sizeof short_room);
  check(real48_exact_decimal(tenth, short_room, sizeof short_room) == 0 && short_room[0] == '#',
        "real48_exact_decimal into too little room", "");
  // The lowest set bit is worth 2^-167, which takes 167 digits after the point. With "-0." in
  // front that makes 170 characters, and the terminator takes the last byte.
  const uint8_t deepest[6] = {0x01, 0x01, 0x00, 0x00, 0x00, 0x80};  // -(1 + 2^-39) * 2^-128
  check(real48_exact_decimal(deepest, decimal, sizeof decimal) == REAL48_EXACT_DECIMAL_SIZE - 1,
        "the longest exact decimal fits REAL48_EXACT_DECIMAL_SIZE", decimal);
}

static void doubles(void) {
  const uint8_t three_halves[6] = {0x81, 0x00, 0x00, 0x00, 0x00, 0x40};
  check(real48_to_double(three_halves) == 1.5, "real48_to_double", "1.5");
  // An exponent byte of 0 means zero, while the sign bit in the last byte survives the conversion.
  // Comparing with 0.0 cannot tell the two zeros apart, hence signbit.
  const uint8_t negative_zero[6] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x80};
  check(real48_to_double(negative_zero) == 0.0 && signbit(real48_to_double(negative_zero)), "a signed zero",
        "");

  uint8_t record[6];
  check(real48_from_double(0.1, record) == REAL48_OK, "real48_from_double 0.1", "");
  check_bytes(record, "7D CD CC CC CC 4C", "0.1");
  // Too small a value counts as success and becomes zero, and the minus sign is dropped with it.
  check(real48_from_double(-1e-300, record) == REAL48_OK, "an underflow", "");
  check_bytes(record, zero, "-1e-300");
  check(real48_from_double(NAN, record) == REAL48_NOT_A_NUMBER, "NaN", "");
  check(real48_from_double(INFINITY, record) == REAL48_OUT_OF_RANGE, "infinity", "");
  check(real48_from_double(2e38, record) == REAL48_OUT_OF_RANGE, "2e38", "");
  check_bytes(record, zero, "2e38");

  // Records of 10 bytes: the Real48 first, then 4 bytes of something else that must stay.
  enum { count = 5, stride = 10 };
  unsigned char file[count * stride];
  memset(file, 0xEE, sizeof file);
  // The first three values are exact in a Real48 and can be compared directly after the round
  // trip. 123.456 and 1e-10 are not, so the loop compares them with what the single conversions
  // give.
  const double values[count] = {1.5, -2.5, 0.0, 123.456, 1e-10};
  check(real48_array_from_double(values, count, file, stride) == count, "real48_array_from_double", "");
  double back[count];
  real48_array_to_double(file, count, stride, back);
  check(back[0] == 1.5 && back[1] == -2.5 && back[2] == 0.0, "real48_array_to_double", "");
  for (int i = 0; i < count; ++i) {
    uint8_t one[6];
    real48_from_double(values[i], one);
    // For i = 3 the record is bytes 30 to 35, and bytes 36 to 39 must still be EE.
    check(memcmp(file + i * stride, one, 6) == 0, "array record as real48_from_double", "");
    check(back[i] == real48_to_double(one), "array value as real48_to_double", "");
    check(memcmp(file + i * stride + 6, "\xEE\xEE\xEE\xEE", 4) == 0, "bytes between records untouched", "");
  }
  const double with_nan[4] = {1.0, 2.0, NAN, 4.0};
  unsigned char packed[4 * 6];
  memset(packed, 0xEE, sizeof packed);
  // The result is the number of values stored, which is also the index of the one that failed: NaN
  // is at index 2. The 4.0 after it is not converted.
  check(real48_array_from_double(with_nan, 4, packed, 6) == 2, "stops at the first value without a Real48",
        "");
  check(packed[2 * 6] == 0xEE, "nothing written from the failed value on", "");
}

int main(void) {
  parsing();
  formatting();
  doubles();
  printf("%d checks, %d failed\n", checks, failures);
  return failures == 0 ? 0 : 1;
}

// SPDX-License-Identifier: MIT
/* The peer of real48read for bench/process-cost: the same job with nothing else, in plain C,
   linked dynamically against the C library as real48read is. Opens Real48.out, reads its 6
   bytes, writes the two lines, exits. No terminal, no signals, no checks beyond the calls. */
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

/* x times 2 to the n, without the maths library (which the programs do not load either). */
static double scaled(double x, int n) {
  for (; n > 0; --n) x *= 2;
  for (; n < 0; ++n) x /= 2;
  return x;
}

int main(void) {
  static const char opening[] = "Opening Real48.out for read.\n";
  write(1, opening, sizeof opening - 1);
  unsigned char r[6];
  const int fd = open("Real48.out", O_RDONLY);
  if (fd < 0 || read(fd, r, 6) != 6) return 1;
  close(fd);
  double fraction = (r[5] & 0x7F) | 0x80;
  for (int i = 4; i >= 1; --i) fraction = fraction * 256 + r[i];
  double value = r[0] == 0 ? 0 : scaled(fraction, r[0] - 129 - 39);
  if (r[5] & 0x80) value = -value;
  char line[80];
  const int length = snprintf(line, sizeof line, "Value read from Real48.out was %17.10E.\n", value);
  write(1, line, (size_t)length);
  return 0;
}

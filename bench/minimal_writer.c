// SPDX-License-Identifier: MIT
/* The peer of real48write for bench/process-cost: the same job with nothing else, in plain C,
   linked dynamically against the C library as real48write is. Writes the prompt, reads a line
   from standard input, stores 6 bytes in Real48.in, flushes them to the disk (fsync), closes
   it and writes the line. No terminal, no signals, no checks beyond the calls. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

/* x times 2 to the n, without the maths library (which the programs do not load either). */
static double scaled(double x, int n) {
  for (; n > 0; --n) x *= 2;
  for (; n < 0; ++n) x /= 2;
  return x;
}

int main(void) {
  static const char prompt[] = "Enter a real value: ";
  write(1, prompt, sizeof prompt - 1);
  char text[4096];
  const ssize_t got = read(0, text, sizeof text - 1);
  if (got <= 0) return 1;
  text[got] = '\0';
  const double value = strtod(text, NULL);
  write(1, text, (size_t)got); /* the echo */
  unsigned char r[6] = {0};
  if (value != 0) {
    int exponent = 0;
    double fraction = value < 0 ? -value : value;
    for (; fraction >= 1; fraction /= 2) ++exponent; /* into [0.5, 1) */
    for (; fraction < 0.5; fraction *= 2) --exponent;
    long long bits = (long long)(scaled(fraction, 40) + 0.5); /* 40 bits, top one implied */
    r[0] = (unsigned char)(exponent + 128);
    for (int i = 1; i <= 5; ++i, bits >>= 8) r[i] = (unsigned char)(bits & 0xFF);
    r[5] = (unsigned char)((r[5] & 0x7F) | (value < 0 ? 0x80 : 0));
  }
  /* Over the old 6 bytes in place, as real48write does: no cut, which would cost the disk
     more than the job needs. */
  const int fd = open("Real48.in", O_WRONLY | O_CREAT, 0666);
  if (fd < 0 || write(fd, r, 6) != 6 || fsync(fd) != 0 || close(fd) != 0) return 1;
  char line[80];
  const int length = snprintf(line, sizeof line, "Wrote %17.10E to Real48.in.\n", value);
  write(1, line, (size_t)length);
  return 0;
}

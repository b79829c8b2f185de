// SPDX-License-Identifier: MIT
/* A paired timer for bench/process-cost: runs two commands alternately, A B A B ..., each
   spawned with standard input from a file opened afresh (or /dev/null) and standard output
   on /dev/null, and times each from the spawn to the reap. Alternating puts both under the
   same load of the moment, so their ratio is steadier than two separate series.
     paired_run RUNS INPUT-FILE COMMAND-A -- COMMAND-B
   Prints the median time of each and the median of the per-pair ratios A/B. */
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>

extern char** environ;

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

static double run_once(char* const* argv, const char* input) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, input, O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const double start = now();
  pid_t child;
  if (posix_spawn(&child, argv[0], &actions, NULL, argv, environ) != 0) {
    perror(argv[0]);
    exit(1);
  }
  int status;
  waitpid(child, &status, 0);
  const double took = now() - start;
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fprintf(stderr, "%s failed (status %d)\n", argv[0], status);
    exit(1);
  }
  return took;
}

static int by_value(const void* a, const void* b) {
  const double x = *(const double*)a, y = *(const double*)b;
  return x < y ? -1 : x > y;
}

static double median(double* values, int count) {
  qsort(values, (size_t)count, sizeof *values, by_value);
  return count % 2 ? values[count / 2] : (values[count / 2 - 1] + values[count / 2]) / 2;
}

int main(int argc, char** argv) {
  int split = 0;
  for (int i = 4; i < argc; ++i) {
    if (strcmp(argv[i], "--") == 0) split = i;
  }
  if (argc < 6 || split == 0 || split == argc - 1) {
    fprintf(stderr, "usage: paired_run RUNS INPUT-FILE COMMAND-A -- COMMAND-B\n");
    return 64;
  }
  const int runs = atoi(argv[1]);
  const char* input = argv[2];
  argv[split] = NULL;
  char* const* a = argv + 3;
  char* const* b = argv + split + 1;
  double* ta = malloc(sizeof(double) * (size_t)runs);
  double* tb = malloc(sizeof(double) * (size_t)runs);
  double* ratio = malloc(sizeof(double) * (size_t)runs);
  for (int i = 0; i < runs / 10; ++i) { /* warm-up: caches, page cache, the loader */
    run_once(a, input);
    run_once(b, input);
  }
  for (int i = 0; i < runs; ++i) {
    /* Which goes first alternates too, so neither always follows the other. */
    if (i % 2) {
      tb[i] = run_once(b, input);
      ta[i] = run_once(a, input);
    } else {
      ta[i] = run_once(a, input);
      tb[i] = run_once(b, input);
    }
    ratio[i] = ta[i] / tb[i];
  }
  const double ma = median(ta, runs), mb = median(tb, runs), mr = median(ratio, runs);
  printf("  %s: median %.1f us\n  %s: median %.1f us\n  ratio (median of %d pairs): %.3f\n", a[0], ma * 1e6,
         b[0], mb * 1e6, runs, mr);
  return 0;
}

// SPDX-License-Identifier: MIT
// The standard streams' input through the host's system-call table: a pipe is read one byte
// at a time, so the rest stays in it; a regular file in blocks, with the offset moved back to
// just after the line, so the rest stays for the next reader of the same open file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "console/device.h"
#include "host/system_calls.h"
#include "host/terminal.h"

namespace {

int reads = 0;
ssize_t counting_read(int fd, void* buffer, std::size_t count) {
  ++reads;
  return ::read(fd, buffer, count);
}

// fd 0 from `source`, fd 1 to /dev/null (the echo) while the test runs; put back after.
class StandardStreams {
 public:
  explicit StandardStreams(int source) : in_(dup(0)), out_(dup(1)) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(source, 0);
    dup2(null, 1);
    close(null);
  }
  ~StandardStreams() {
    dup2(in_, 0);
    dup2(out_, 1);
    close(in_);
    close(out_);
  }
  StandardStreams(const StandardStreams&) = delete;
  StandardStreams& operator=(const StandardStreams&) = delete;

 private:
  int in_;
  int out_;
};

// Reads one line through the stream device; the bytes it handed over, line end included.
std::string read_one_line() {
  host::reset_console_host();
  host::system_calls.read = counting_read;
  reads = 0;
  console::ConsoleDevice device = console::stream_device();
  std::string line;
  std::uint8_t buffer[128];
  for (;;) {
    const console::DataRead got = device.read_data(device.context, buffer, sizeof buffer);
    line.append(reinterpret_cast<const char*>(buffer), got.length);
    if (got.length == 0 || line.back() == '\n') {
      break;
    }
  }
  host::system_calls = host::real_system_calls();
  host::reset_console_host();
  return line;
}

const std::string token(4096, '7');
const std::string line = "  " + token + "\n";
const std::string rest = "the next reader's\n" + std::string(9000, 'x');

std::string rest_of(int fd) {
  std::string got;
  char buffer[4096];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) got.append(buffer, n);
  return got;
}

TEST(StreamInput, ARegularFileIsReadInBlocksAndTheRestStaysForTheNextReader) {
  char name[] = "/tmp/stream_input_XXXXXX";
  const int file = mkstemp(name);
  ASSERT_GE(file, 0);
  unlink(name);
  const std::string all = line + rest;
  ASSERT_EQ(write(file, all.data(), all.size()), static_cast<ssize_t>(all.size()));
  lseek(file, 0, SEEK_SET);
  std::string got;
  {
    StandardStreams streams(file);
    got = read_one_line();
  }
  EXPECT_EQ(got, "  " + token + "\r\n");
  EXPECT_LE(reads, 3) << "a 4,096-byte token takes a block or two, not a read per byte";
  // The open file is shared with fd 0: its offset stands just after the line.
  EXPECT_EQ(lseek(file, 0, SEEK_CUR), static_cast<off_t>(line.size()));
  EXPECT_EQ(rest_of(file), rest);
  close(file);
}

TEST(StreamInput, APipeIsReadByteByByteAndTheRestStaysInIt) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const std::string small_rest = rest.substr(0, 1000);  // fits in the pipe with the line
  const std::string all = line + small_rest;
  ASSERT_EQ(write(ends[1], all.data(), all.size()), static_cast<ssize_t>(all.size()));
  close(ends[1]);
  std::string got;
  {
    StandardStreams streams(ends[0]);
    got = read_one_line();
  }
  EXPECT_EQ(got, "  " + token + "\r\n");
  EXPECT_EQ(reads, static_cast<int>(line.size()));
  EXPECT_EQ(rest_of(ends[0]), small_rest);
  close(ends[0]);
}

}  // namespace

// SPDX-License-Identifier: MIT
// Record files on real files in temporary directories.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "host/files.h"
#include "runtime/runtime.h"
#include "test_children.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Runs the record file functions on real files and checks three things after a step: the pending
// I/O code, the file's mode marker and the bytes found on disk. The fixture clears the runtime's
// shared state before a test, and assign_and_open goes through clear, assign, then open or create,
// so the code it returns belongs to that one attempt. Tests that change limits, the umask or the
// user, or that end by a signal, do so in a forked child, because such changes would otherwise
// stay with the whole test process. A child answers by exit code or by a note, and the parent then
// checks the file it left.
constexpr std::uint8_t old_byte = 0xEE;
const Bytes record = {0x81, 0x00, 0x00, 0x00, 0x00, 0x40};
const Bytes twelve = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
constexpr uid_t unprivileged_id = test_support::kNobody;
// Must differ from the codes 0, 1 and 2 that the children use for their results. The parent turns
// it into a skipped test instead of a failure.
constexpr int child_skipped = 200;  // a child could not drop its privileges

using test_support::TempDir;

void write_bytes(const std::string& path, const Bytes& bytes) {
  test_support::write_file(path, std::string(bytes.begin(), bytes.end()));
}

// A file that cannot be read comes back as no bytes, exactly like an empty one. A comparison with
// expected content that is not empty then fails in the ordinary way.
Bytes read_bytes(const std::string& path) {
  const std::string content = test_support::read_file(path).value_or("");
  return Bytes(content.begin(), content.end());
}

// A free function, so that children with no descriptor left make no virtual call (the
// sanitizer's pointer check needs a pipe).
std::uint16_t assign_and_open(runtime::RecordFile& file, const std::string& path, bool create) {
  // Drops a code left by an earlier step, so that a 0 or an error returned below comes from this
  // attempt.
  runtime::take_io_error();
  runtime::assign_record_file(file, path.c_str());
  if (create) {
    // 6 is the record size in bytes. The buffers handed to read_record and write_record in these
    // tests have to hold that many.
    runtime::create_record_file(file, 6);
  } else {
    runtime::open_record_file(file, 6);
  }
  return runtime::pending_io_code();
}

class RecordFileReal : public ::testing::Test {
 protected:
  // The pending code and the open mode belong to the process, not to the fixture, so a previous
  // test could leave them changed. Mode 2 is the value that program_start sets too; this test
  // never calls program_start, so it is set here by hand.
  void SetUp() override {
    ASSERT_FALSE(dir.path().empty());
    runtime::take_io_error();
    runtime::file_open_mode = 2;
    std::memset(&file, 0, sizeof file);
  }
  void TearDown() override {
    // Tests may end with the file open, or stop early at a failed ASSERT. The marker tells whether
    // there is something to close, and the close happens before dir is destroyed.
    if (file.mode == runtime::marker_inout) {
      runtime::close_record_file(file);
    }
  }

  std::uint16_t open_named(const std::string& path, bool create = false) {
    return assign_and_open(file, path, create);
  }

  TempDir dir;
  runtime::RecordFile file{};
};

// Each row fails for one reason of its own, and the code follows the reason: 2 for a missing file,
// 3 when the path to it does not lead through directories, 5 when the name itself is a directory.
// The file named plain takes part as a false directory.
TEST_F(RecordFileReal, NamesThatCannotBeOpened) {
  write_bytes(dir.file("plain"), twelve);
  fs::create_directory(dir.file("Real48.dir"));
  struct Row {
    const char* reason;
    std::string name;
    bool create;
    std::int16_t pending;
  } const rows[] = {
      {"missing file", dir.file("Real48.out"), false, 2},
      {"missing directory (open)", dir.file("nowhere/Real48.out"), false, 3},
      {"missing directory (create)", dir.file("nowhere/Real48.in"), true, 3},
      {"a file where a directory should be", dir.file("plain/Real48.in"), true, 3},
      {"a directory in the file's place (open)", dir.file("Real48.dir"), false, 5},
      {"a directory in the file's place (create)", dir.file("Real48.dir"), true, 5},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.reason);
    EXPECT_EQ(open_named(row.name, row.create), row.pending);
    // After a refusal the file counts as closed, so TearDown has nothing to release.
    EXPECT_EQ(file.mode, runtime::marker_closed);
  }
  // The create of plain/Real48.in was refused with 3, and the file in the path must have kept its
  // twelve bytes.
  EXPECT_EQ(read_bytes(dir.file("plain")), twelve);
}

TEST_F(RecordFileReal, ReadsFromFilesOfEverySize) {
  struct Row {
    const char* reason;
    Bytes content;
    std::int16_t pending;
    Bytes variable;
  } const rows[] = {
      {"empty file: 100, variable as it was", {}, 100, Bytes(6, old_byte)},
      {"4-byte file: 100, 4 bytes stored, the last 2 kept",
       {1, 2, 3, 4},
       100,
       {1, 2, 3, 4, old_byte, old_byte}},
      {"5 bytes: one short of a record", {1, 2, 3, 4, 5}, 100, {1, 2, 3, 4, 5, old_byte}},
      {"exactly one record", record, 0, record},
      {"12-byte file: the first record only", twelve, 0, {1, 2, 3, 4, 5, 6}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.reason);
    write_bytes(dir.file("Real48.out"), row.content);
    ASSERT_EQ(open_named(dir.file("Real48.out")), 0);
    std::array<std::uint8_t, 6> variable;
    // 0xEE occurs in none of the contents above, so a byte that the read did not store can be told
    // from one that it did. With 4 bytes in the file the variable ends as 1, 2, 3, 4, 0xEE, 0xEE.
    variable.fill(old_byte);
    runtime::read_record(file, variable.data());
    EXPECT_EQ(runtime::pending_io_code(), row.pending);
    EXPECT_EQ(Bytes(variable.begin(), variable.end()), row.variable);
    // Clears the 100 of a short read, so that the 0 expected after the close is the close's own
    // answer.
    runtime::take_io_error();
    runtime::close_record_file(file);
    EXPECT_EQ(runtime::pending_io_code(), 0);
    EXPECT_EQ(read_bytes(dir.file("Real48.out")), row.content) << "reading changes nothing";
  }
}

TEST_F(RecordFileReal, ReopeningAnOpenFileStartsAtTheFirstRecord) {
  write_bytes(dir.file("Real48.out"), twelve);
  ASSERT_EQ(open_named(dir.file("Real48.out")), 0);
  std::array<std::uint8_t, 6> variable{};
  runtime::read_record(file, variable.data());
  // Opened again with neither a close nor a new assign between. The first read took bytes 1 to 6;
  // had the position been kept, the next one would deliver 7 to 12.
  runtime::open_record_file(file, 6);
  runtime::read_record(file, variable.data());
  // The variable already held 1 to 6 from the first read, so the bytes alone would not reveal a
  // second read that failed. The code rules that out.
  EXPECT_EQ(runtime::pending_io_code(), 0);
  EXPECT_EQ(Bytes(variable.begin(), variable.end()), Bytes(twelve.begin(), twelve.begin() + 6));
}

// The create cuts a longer file to its first record at once (the old value stays readable),
// the record overwrites it in place, and the file stays the same file (inode, links, mode).
TEST_F(RecordFileReal, CreatingOverAFileCutsItToItsFirstRecordThenOverwritesIt) {
  Bytes sixty(60, 0x5A);
  // The old first record is 0x81 and five times 0x5A. It shares its first byte with the new record
  // but differs in the rest, so the two cannot be confused below.
  sixty[0] = 0x81;
  write_bytes(dir.file("Real48.in"), sixty);
  // The second name shows whether the create keeps the same file. If it put a new file in place of
  // the old one, Real48.out would still lead to the old sixty bytes.
  fs::create_hard_link(dir.file("Real48.in"), dir.file("Real48.out"));
  fs::permissions(dir.file("Real48.in"),
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  struct stat before {};
  ASSERT_EQ(stat((dir.file("Real48.in")).c_str(), &before), 0);
  ASSERT_EQ(open_named(dir.file("Real48.in"), true), 0);
  EXPECT_EQ(read_bytes(dir.file("Real48.out")), Bytes(sixty.begin(), sixty.begin() + 6))
      << "the old first record alone";
  runtime::write_record(file, record.data());
  EXPECT_EQ(read_bytes(dir.file("Real48.out")), record) << "overwritten in place";
  runtime::close_record_file(file);
  EXPECT_EQ(runtime::pending_io_code(), 0);
  EXPECT_EQ(read_bytes(dir.file("Real48.in")), record) << "exactly 6 bytes after the close";
  struct stat after {};
  ASSERT_EQ(stat((dir.file("Real48.in")).c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_nlink, 2u);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(after.st_uid, before.st_uid);
}

// A run killed after its write and before its close leaves the new record alone: the records
// behind it went at the create.
TEST_F(RecordFileReal, AKillBetweenWriteAndCloseLeavesNoStaleRecords) {
  const std::string name = dir.file("Real48.in");
  write_bytes(name, Bytes(60, 0x5A));
  // The child works on a record file of its own and leaves with 1 if the create fails, in which
  // case the parent finds no signal and the test stops there.
  const auto ended = children::run([&name] {
    runtime::RecordFile file{};
    if (assign_and_open(file, name, true) != 0) {
      _exit(1);
    }
    runtime::write_record(file, record.data());
    // SIGKILL cannot be caught, so no close and no clean-up runs. The record is found afterwards
    // only because write_record has already handed it to the system and keeps nothing back for the
    // close.
    raise(SIGKILL);
  });
  ASSERT_TRUE(ended.signalled);
  EXPECT_EQ(ended.code, SIGKILL);
  EXPECT_EQ(read_bytes(name), record);
}

// Real files under a write that fails with each errno the disk can give: real system calls
// but for the write. The old first record stays (the create cut what lay behind it).
TEST_F(RecordFileReal, AFailedWriteKeepsTheOldFile) {
  struct Row {
    int error;
    std::int16_t pending;
  } const rows[] = {{EIO, 160}, {ENOSPC, 101}, {EDQUOT, 101}, {EFBIG, 101}};
  // The replacement for write is a lambda without captures, so the errno it has to report reaches
  // it through a static variable.
  static int failing_errno = 0;
  // A copy of the whole table of calls. It is put back directly after the one failing write, so
  // that the close and the next round's preparations use the real write again.
  const host::SystemCalls saved = host::system_calls;
  for (const Row& row : rows) {
    SCOPED_TRACE(std::strerror(row.error));
    // One old file is exactly a record long and the other is two. The first is expected back whole
    // as 9 to 4, the second as 1 to 6.
    for (const Bytes& old : {Bytes{9, 8, 7, 6, 5, 4}, twelve}) {
      write_bytes(dir.file("Real48.in"), old);
      ASSERT_EQ(open_named(dir.file("Real48.in"), true), 0);
      failing_errno = row.error;
      host::system_calls.write = [](int, const void*, std::size_t) -> ssize_t {
        errno = failing_errno;
        return -1;
      };
      runtime::write_record(file, record.data());
      host::system_calls = saved;
      EXPECT_EQ(runtime::pending_io_code(), row.pending);
      // The program ends here, without closing; the descriptor's end changes nothing either.
      EXPECT_EQ(read_bytes(dir.file("Real48.in")), Bytes(old.begin(), old.begin() + 6));
      runtime::take_io_error();
      runtime::close_record_file(file);
    }
  }
}

// The largest file allowed is a full disk, not a general failure (SIGXFSZ ignored, as the
// programs have it). At 0 no byte moves; at 5 the write stops one byte short and the five
// it moved are put back: either way the old first record stays, byte for byte.
TEST_F(RecordFileReal, TheFileSizeLimitGives101AndKeepsTheOldRecord) {
  for (const rlim_t size_limit : {rlim_t{0}, rlim_t{5}}) {
    SCOPED_TRACE(size_limit);
    write_bytes(dir.file("Real48.in"), twelve);
    const std::string name = dir.file("Real48.in");
    // The hard limit is lowered along with the soft one, and an ordinary process cannot raise it
    // again, so this happens in a child. The twelve bytes are written before, by the parent, which
    // has no such limit.
    const auto ended = children::run([&name, size_limit] {
      // The default action of SIGXFSZ would end the child at the write. With the signal ignored,
      // the write fails with EFBIG instead and the runtime can turn that into 101.
      signal(SIGXFSZ, SIG_IGN);
      rlimit limit{size_limit, size_limit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
        _exit(child_skipped);
      }
      runtime::RecordFile file{};
      // The create has to succeed under either limit, since going from 12 bytes to 6 only shortens
      // the file. The 101 then comes from the write.
      const int created = assign_and_open(file, name, true);
      runtime::write_record(file, record.data());
      _exit(created == 0 && runtime::pending_io_code() == 101 ? 0 : 1);
    });
    ASSERT_TRUE(ended.exited);
    if (ended.code == child_skipped) {
      GTEST_SKIP() << "RLIMIT_FSIZE cannot be set here";
    }
    EXPECT_EQ(ended.code, 0);
    EXPECT_EQ(read_bytes(name), Bytes(twelve.begin(), twelve.begin() + 6));
  }
}

// A reader running beside a writer sees the old record or the new one, never an empty or
// short file. Both run a fixed number of rounds.
TEST_F(RecordFileReal, AReaderBesideAWriterNeverFindsTheFileShort) {
  constexpr int rounds = 2000;
  const std::string name = dir.file("Real48.in");
  write_bytes(name, record);
  const auto ended = children::run(
      [&name] {
        // The child forks once more: the new process writes and the child itself reads, each with
        // its own record file and its own pending code.
        const pid_t writer = fork();
        if (writer == 0) {
          runtime::RecordFile out{};
          for (int i = 0; i < rounds; ++i) {
            // The last byte runs from 0 to 63 and starts again, so round 64 writes the same record
            // as round 0. The length is 6 in each round.
            const std::uint8_t value[6] = {0x81, 0, 0, 0, 0, static_cast<std::uint8_t>(i & 0x3F)};
            assign_and_open(out, name, true);
            runtime::write_record(out, value);
            runtime::close_record_file(out);
            // One check after the close covers create, write and close, because assign_and_open
            // cleared the code at the start of the round.
            if (runtime::pending_io_code() != 0) {
              _exit(2);
            }
          }
          _exit(0);
        }
        runtime::RecordFile in{};
        int short_reads = 0;
        for (int i = 0; i < rounds; ++i) {
          std::uint8_t value[6];
          if (assign_and_open(in, name, false) == 0) {
            runtime::read_record(in, value);
            // 100 is the code for a file with less than a whole record. It would appear if the
            // create emptied the file before the write filled it again.
            if (runtime::pending_io_code() == 100) {
              ++short_reads;
            }
            runtime::close_record_file(in);
          }
        }
        int status = 0;
        // Waits until the writer is done, so that its exit code can go into the note. A writer
        // ended by a signal shows up as -1, which does not match the expected text.
        waitpid(writer, &status, 0);
        const std::string notes = "short reads " + std::to_string(short_reads) + ", writer " +
                                  std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        children::write_note(notes.c_str());
        _exit(0);
      },
      nullptr, std::chrono::seconds(120));
  ASSERT_TRUE(ended.exited);
  EXPECT_EQ(ended.notes, "short reads 0, writer 0");
  EXPECT_EQ(fs::file_size(name), 6u);
}

TEST_F(RecordFileReal, AHundredCharacterNameIsCutTo79) {
  const std::string prefix = dir.path() + "/";
  // Fills the name up to 100 characters, so the directory's path has to be well below that, and
  // below 79 for the cut to fall among the n's. With a prefix of 20 characters there are 80 n's,
  // of which 59 are left.
  const std::string name = prefix + std::string(100 - prefix.size(), 'n');
  ASSERT_EQ(name.size(), 100u);
  ASSERT_EQ(open_named(name, true), 0);
  runtime::write_record(file, record.data());
  runtime::close_record_file(file);
  EXPECT_EQ(runtime::pending_io_code(), 0);
  EXPECT_EQ(read_bytes(name.substr(0, 79)), record);
  EXPECT_FALSE(fs::exists(name));
}

TEST_F(RecordFileReal, AFullDiskGives101) {
  if (!fs::exists("/dev/full")) {
    GTEST_SKIP() << "this system has no /dev/full";
  }
  // Writes to /dev/full fail with ENOSPC. The link gives the device a name in the temporary
  // directory; the create through it succeeds and the error comes only at the write.
  fs::create_symlink("/dev/full", dir.file("Real48.in"));
  ASSERT_EQ(open_named(dir.file("Real48.in"), true), 0);
  runtime::write_record(file, record.data());
  EXPECT_EQ(runtime::pending_io_code(), 101);
  // A failed write does not close the file, so the caller still has to. The pending 101 is taken
  // first to let the close show its own 0.
  EXPECT_EQ(file.mode, runtime::marker_inout);
  runtime::take_io_error();
  runtime::close_record_file(file);
  EXPECT_EQ(runtime::pending_io_code(), 0);
  EXPECT_EQ(file.mode, runtime::marker_closed);
}

TEST_F(RecordFileReal, ANewFileGetsNormalPermissionsLessTheUmask) {
  const auto ended = children::run([&] {
    // The umask takes bits away from 0666: without 027 that leaves 0640. It holds for the whole
    // process, hence the child.
    umask(027);
    open_named(dir.file("Real48.in"), true);
    struct stat status {};
    stat((dir.file("Real48.in")).c_str(), &status);
    _exit(static_cast<int>(status.st_mode & 0777) == 0640 ? 0 : 1);
  });
  ASSERT_TRUE(ended.exited);
  EXPECT_EQ(ended.code, 0);
}

TEST_F(RecordFileReal, NoFreeHandleGives4) {
  const std::string out_name = dir.file("Real48.out");
  const std::string in_name = dir.file("Real48.in");
  write_bytes(out_name, record);
  const auto ended = children::run([&out_name, &in_name] {
    // Descriptors 0 to 2 are taken, so a limit of 3 leaves none.
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    // Only the soft limit changes. Descriptors that are already open stay open under it, but no
    // new one can be had.
    limit.rlim_cur = 3;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
      _exit(child_skipped);
    }
    runtime::RecordFile file{};
    const int opened = assign_and_open(file, out_name, false);
    const int created = assign_and_open(file, in_name, true);
    // The open's file exists and the create's directory does too, so both 4s come from the missing
    // descriptor and not from the names.
    _exit(opened == 4 && created == 4 && file.mode == runtime::marker_closed ? 0 : 1);
  });
  ASSERT_TRUE(ended.exited);
  if (ended.code == child_skipped) {
    GTEST_SKIP() << "RLIMIT_NOFILE cannot be lowered here";
  }
  EXPECT_EQ(ended.code, 0);
}

// Read-only holds for every user: the same rows as root and as an unprivileged user.
TEST_F(RecordFileReal, ReadOnlyFileGives5ForOpenAndCreateForEveryUser) {
  write_bytes(dir.file("Real48.out"), twelve);
  write_bytes(dir.file("Real48.in"), twelve);
  fs::permissions(dir.file("Real48.out"),
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::permissions(dir.file("Real48.in"),
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // The unprivileged user must be able to pass through the directory and write in it. Otherwise a
  // refusal could come from the directory instead of from the read-only files.
  fs::permissions(dir.path(), fs::perms::all);
  for (const bool drop_to_unprivileged : {false, true}) {
    SCOPED_TRACE(drop_to_unprivileged ? "an unprivileged user" : "the test's own user");
    const auto ended = children::run([&] {
      // Only root has anything to give up. For any other user the second round runs as the same
      // user as the first.
      if (drop_to_unprivileged && geteuid() == 0) {
        // The user id goes last, because a process that is no longer root may not change its
        // groups any more.
        if (setgroups(0, nullptr) != 0 || setgid(unprivileged_id) != 0 || setuid(unprivileged_id) != 0) {
          _exit(child_skipped);
        }
      }
      const int opened = open_named(dir.file("Real48.out"));
      const bool open_closed = file.mode == runtime::marker_closed;
      const int created = open_named(dir.file("Real48.in"), true);
      const bool create_closed = file.mode == runtime::marker_closed;
      // With mode 0 the same read-only file opens without an error, so the 5 above comes from
      // asking for write access. The change stays in the child.
      runtime::file_open_mode = 0;
      const int read_only = open_named(dir.file("Real48.out"));
      const std::string notes = "open " + std::to_string(opened) + (open_closed ? " closed" : " open") +
                                ", create " + std::to_string(created) +
                                (create_closed ? " closed" : " open") + ", read-only open " +
                                std::to_string(read_only);
      children::write_note(notes.c_str());
      _exit(0);
    });
    ASSERT_TRUE(ended.exited);
    if (ended.code == child_skipped) {
      GTEST_SKIP() << "cannot drop to uid " << unprivileged_id << " here";
    }
    EXPECT_EQ(ended.notes, "open 5 closed, create 5 closed, read-only open 0");
    EXPECT_EQ(read_bytes(dir.file("Real48.in")), twelve) << "a failed create leaves the old file";
  }
}

// A file this create has just made is never refused, whatever the umask left of its mode.
TEST_F(RecordFileReal, ANewFileIsWrittenUnderAnyUmask) {
  const std::string name = dir.file("Real48.in");
  const auto ended = children::run([&name] {
    // 0666 without 0777 leaves no permission bits at all, so the new file could not be opened a
    // second time by an ordinary user. The create has to go on with the descriptor it got when it
    // made the file.
    umask(0777);
    runtime::RecordFile file{};
    const int created = assign_and_open(file, name, true);
    runtime::write_record(file, record.data());
    runtime::close_record_file(file);
    _exit(created == 0 && runtime::pending_io_code() == 0 ? 0 : 1);
  });
  ASSERT_TRUE(ended.exited);
  EXPECT_EQ(ended.code, 0);
  // Gives the owner the right to read back, which the umask had taken away, before the bytes are
  // compared.
  fs::permissions(name, fs::perms::owner_read);
  EXPECT_EQ(read_bytes(name), record);
}

// A FIFO takes a record only from a create that has a reader on the other side.
TEST_F(RecordFileReal, AFifoNeedsAReader) {
  const std::string name = dir.file("Real48.in");
  ASSERT_EQ(mkfifo(name.c_str(), 0644), 0);
  // The create must answer at once with 152. An ordinary blocking open for writing would wait here
  // for a reader that does not come.
  EXPECT_EQ(open_named(name, true), 152) << "no reader: drive not ready";
  EXPECT_EQ(file.mode, runtime::marker_closed);

  // Without O_NONBLOCK this open would wait for a writer, and the writer is this same process,
  // further down.
  const int reader = ::open(name.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ASSERT_EQ(open_named(name, true), 0);
  runtime::write_record(file, record.data());
  runtime::close_record_file(file);
  EXPECT_EQ(runtime::pending_io_code(), 0) << "no length to set, nothing to flush";
  // Two bytes larger than a record, so that a read of exactly 6 also shows that nothing was sent
  // behind it.
  std::uint8_t got[8] = {};
  EXPECT_EQ(::read(reader, got, sizeof got), 6);
  EXPECT_EQ(Bytes(got, got + 6), record);
  ::close(reader);
}

}  // namespace

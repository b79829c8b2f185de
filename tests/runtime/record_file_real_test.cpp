// Record files on real files in temporary directories.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/runtime.h"
#include "test_children.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t old_byte = 0xEE;
const Bytes record = {0x81, 0x00, 0x00, 0x00, 0x00, 0x40};
const Bytes twelve = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
constexpr uid_t unprivileged_id = 65534;  // "nobody" on Debian
constexpr int child_skipped = 200;        // a child could not drop its privileges

class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/r48-runtime-XXXXXX";
    const char* made = mkdtemp(pattern);
    path_ = made != nullptr ? made : "";
  }
  ~TempDir() {
    std::error_code ignored;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

void write_bytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

Bytes read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A free function, so that children with no descriptor left make no virtual call (the
// sanitizer's pointer check needs a pipe).
std::int16_t assign_and_open(runtime::RecordFile& file, const std::string& path, bool create) {
  runtime::run_state.pending_io_error = 0;
  runtime::assign_record_file(file, path.c_str());
  if (create) {
    runtime::create_record_file(file, 6);
  } else {
    runtime::open_record_file(file, 6);
  }
  return runtime::run_state.pending_io_error;
}

class RecordFileReal : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.path().empty());
    runtime::run_state.pending_io_error = 0;
    runtime::file_open_mode = 2;
    std::memset(&file, 0, sizeof file);
  }
  void TearDown() override {
    if (file.mode == runtime::marker_inout) {
      runtime::close_record_file(file);
    }
  }

  std::int16_t open_named(const std::string& path, bool create = false) {
    return assign_and_open(file, path, create);
  }

  TempDir dir;
  runtime::RecordFile file{};
};

TEST_F(RecordFileReal, NamesThatCannotBeOpened) {
  write_bytes(dir / "plain", twelve);
  fs::create_directory(dir / "Real48.dir");
  struct Row {
    const char* reason;
    std::string name;
    bool create;
    std::int16_t pending;
  } const rows[] = {
      {"missing file", dir / "Real48.out", false, 2},
      {"missing directory (open)", dir / "nowhere/Real48.out", false, 3},
      {"missing directory (create)", dir / "nowhere/Real48.in", true, 3},
      {"a file where a directory should be", dir / "plain/Real48.in", true, 3},
      {"a directory in the file's place (open)", dir / "Real48.dir", false, 5},
      {"a directory in the file's place (create)", dir / "Real48.dir", true, 5},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.reason);
    EXPECT_EQ(open_named(row.name, row.create), row.pending);
    EXPECT_EQ(file.mode, runtime::marker_closed);
  }
  EXPECT_EQ(read_bytes(dir / "plain"), twelve);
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
    write_bytes(dir / "Real48.out", row.content);
    ASSERT_EQ(open_named(dir / "Real48.out"), 0);
    std::array<std::uint8_t, 6> variable;
    variable.fill(old_byte);
    runtime::read_record(file, variable.data());
    EXPECT_EQ(runtime::run_state.pending_io_error, row.pending);
    EXPECT_EQ(Bytes(variable.begin(), variable.end()), row.variable);
    runtime::run_state.pending_io_error = 0;
    runtime::close_record_file(file);
    EXPECT_EQ(runtime::run_state.pending_io_error, 0);
    EXPECT_EQ(read_bytes(dir / "Real48.out"), row.content) << "reading changes nothing";
  }
}

TEST_F(RecordFileReal, ReopeningAnOpenFileStartsAtTheFirstRecord) {
  write_bytes(dir / "Real48.out", twelve);
  ASSERT_EQ(open_named(dir / "Real48.out"), 0);
  std::array<std::uint8_t, 6> variable{};
  runtime::read_record(file, variable.data());
  runtime::open_record_file(file, 6);
  runtime::read_record(file, variable.data());
  EXPECT_EQ(runtime::run_state.pending_io_error, 0);
  EXPECT_EQ(Bytes(variable.begin(), variable.end()), Bytes(twelve.begin(), twelve.begin() + 6));
}

TEST_F(RecordFileReal, CreatingOverAFileCutsItToOneRecord) {
  write_bytes(dir / "Real48.in", twelve);
  ASSERT_EQ(open_named(dir / "Real48.in", true), 0);
  EXPECT_EQ(fs::file_size(dir / "Real48.in"), 0u) << "cut to length 0 by the create";
  runtime::write_record(file, record.data());
  runtime::close_record_file(file);
  EXPECT_EQ(runtime::run_state.pending_io_error, 0);
  EXPECT_EQ(read_bytes(dir / "Real48.in"), record);
}

TEST_F(RecordFileReal, AHundredCharacterNameIsCutTo79) {
  const std::string prefix = dir.path() + "/";
  const std::string name = prefix + std::string(100 - prefix.size(), 'n');
  ASSERT_EQ(name.size(), 100u);
  ASSERT_EQ(open_named(name, true), 0);
  runtime::write_record(file, record.data());
  runtime::close_record_file(file);
  EXPECT_EQ(runtime::run_state.pending_io_error, 0);
  EXPECT_EQ(read_bytes(name.substr(0, 79)), record);
  EXPECT_FALSE(fs::exists(name));
}

TEST_F(RecordFileReal, AFullDiskGives101) {
  if (!fs::exists("/dev/full")) {
    GTEST_SKIP() << "this system has no /dev/full";
  }
  fs::create_symlink("/dev/full", dir / "Real48.in");
  ASSERT_EQ(open_named(dir / "Real48.in", true), 0);
  runtime::write_record(file, record.data());
  EXPECT_EQ(runtime::run_state.pending_io_error, 101);
  EXPECT_EQ(file.mode, runtime::marker_inout);
  runtime::run_state.pending_io_error = 0;
  runtime::close_record_file(file);
  EXPECT_EQ(runtime::run_state.pending_io_error, 0);
  EXPECT_EQ(file.mode, runtime::marker_closed);
}

TEST_F(RecordFileReal, ANewFileGetsNormalPermissionsLessTheUmask) {
  const auto ended = children::run([&] {
    umask(027);
    open_named(dir / "Real48.in", true);
    struct stat status {};
    stat((dir / "Real48.in").c_str(), &status);
    _exit(static_cast<int>(status.st_mode & 0777) == 0640 ? 0 : 1);
  });
  ASSERT_TRUE(ended.exited);
  EXPECT_EQ(ended.code, 0);
}

TEST_F(RecordFileReal, NoFreeHandleGives4) {
  const std::string out_name = dir / "Real48.out";
  const std::string in_name = dir / "Real48.in";
  write_bytes(out_name, record);
  const auto ended = children::run([&out_name, &in_name] {
    // Descriptors 0 to 2 are taken, so a limit of 3 leaves none.
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = 3;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
      _exit(child_skipped);
    }
    runtime::RecordFile file{};
    const int opened = assign_and_open(file, out_name, false);
    const int created = assign_and_open(file, in_name, true);
    _exit(opened == 4 && created == 4 && file.mode == runtime::marker_closed ? 0 : 1);
  });
  ASSERT_TRUE(ended.exited);
  if (ended.code == child_skipped) {
    GTEST_SKIP() << "RLIMIT_NOFILE cannot be lowered here";
  }
  EXPECT_EQ(ended.code, 0);
}

// As root every file is writable, so the read-only cases run in a child that has dropped to an
// unprivileged user.
TEST_F(RecordFileReal, ReadOnlyFileGives5ForOpenAndCreate) {
  write_bytes(dir / "Real48.out", twelve);
  write_bytes(dir / "Real48.in", twelve);
  fs::permissions(dir / "Real48.out",
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::permissions(dir / "Real48.in",
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::permissions(dir.path(), fs::perms::all);
  const auto ended = children::run([&] {
    if (geteuid() == 0) {
      if (setgroups(0, nullptr) != 0 || setgid(unprivileged_id) != 0 ||
          setuid(unprivileged_id) != 0) {
        _exit(child_skipped);
      }
    }
    const int opened = open_named(dir / "Real48.out");
    const bool open_closed = file.mode == runtime::marker_closed;
    const int created = open_named(dir / "Real48.in", true);
    const bool create_closed = file.mode == runtime::marker_closed;
    runtime::file_open_mode = 0;
    const int read_only = open_named(dir / "Real48.out");
    const std::string notes = "open " + std::to_string(opened) +
                              (open_closed ? " closed" : " open") + ", create " +
                              std::to_string(created) + (create_closed ? " closed" : " open") +
                              ", read-only open " + std::to_string(read_only);
    children::write_note(notes.c_str());
    _exit(0);
  });
  ASSERT_TRUE(ended.exited);
  if (ended.code == child_skipped) {
    GTEST_SKIP() << "cannot drop to uid " << unprivileged_id << " here";
  }
  EXPECT_EQ(ended.notes, "open 5 closed, create 5 closed, read-only open 0");
  EXPECT_EQ(read_bytes(dir / "Real48.in"), twelve) << "a failed create leaves the old file";
}

}  // namespace

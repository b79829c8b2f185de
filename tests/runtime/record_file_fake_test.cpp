// SPDX-License-Identifier: MIT
// The record-file rules and the host file layer beneath them, against scripted system calls:
// for each failure or short transfer, the pending code, the RecordFile and the variable.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "fake_system_calls.h"
#include "host/files.h"
#include "runtime/runtime.h"

namespace {

using fake::Call;
using fake::fails;
using fake::gives_fd;
using fake::moves;
using Bytes = std::vector<std::uint8_t>;
using Log = std::vector<std::string>;

// The value occurs in neither record nor twelve, so a byte that still reads 0xEE after a read was
// not stored by it.
constexpr std::uint8_t old_byte = 0xEE;  // what the variable held before a read
// Six bytes, the size the tests open with. It differs from the first six bytes of twelve, so a
// comparison shows whether the old or the new record lies in the file.
const Bytes record = {0x81, 0x00, 0x00, 0x00, 0x00, 0x40};
// Two records' worth at size 6. Each byte is its offset plus one, so after a short transfer the
// content itself shows which bytes moved.
const Bytes twelve = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

// gtest builds a new fixture object for each test, so installed swaps the fake in and resets it
// before SetUp, and takes it out again when the test ends. Within a test the fake's state lives
// on: a loop over cases either assigns a new fake::Host or relies on each case using up the steps
// it queued, since a leftover step would hit the next case.
class RecordFileFake : public ::testing::Test {
 protected:
  // The pending code and the access code are globals of the runtime that outlive a test.
  // OpenFlagsFollowTheAccessCode, for one, ends with access code 0, which would make later plain
  // opens read-only.
  void SetUp() override {
    // Called for its side effect: it hands out the pending code and clears it.
    runtime::take_io_error();
    runtime::file_open_mode = 2;
    // Mode 0 means the file was never assigned, and opening it in that state gives 102, so each
    // test has to assign a name first.
    std::memset(&file, 0, sizeof file);
    variable.fill(old_byte);
  }

  // Assigns and opens (or creates) with record size 6 on the fake's default fd 10.
  void open_file(bool create = false) {
    // A successful open does not clear an older code, so without this the check for 0 below would
    // trip over what an earlier case left.
    runtime::take_io_error();
    runtime::assign_record_file(file, "Real48.out");
    if (create) {
      runtime::create_record_file(file, 6);
    } else {
      runtime::open_record_file(file, 6);
    }
    // A fatal assertion in a helper returns only from the helper. The calling test runs on, with
    // the failure recorded.
    ASSERT_EQ(runtime::pending_io_code(), 0);
    ASSERT_EQ(file.mode, runtime::marker_inout);
    // Drops the open, and the cut a create may make, so that expected logs start with the call
    // under test. Steps for read, write or close are queued after this helper for a like reason: a
    // create that cuts would use up an ftruncate step queued earlier.
    fake::state.log.clear();
  }

  // A vector copy, so that gtest can compare the variable with the expected Bytes and print both
  // when they differ.
  Bytes variable_bytes() const { return Bytes(variable.begin(), variable.end()); }

  fake::Installed installed;
  runtime::RecordFile file{};
  std::array<std::uint8_t, 6> variable{};
};

// --- open and create -------------------------------------------------------------------------

struct OpenCase {
  const char* reason;
  bool create;
  // One step for each open call in order. Once the queue is empty an open succeeds with fd 10,
  // which is why three EINTR steps lead to four opens and handle 10.
  std::vector<fake::Step> open_script;
  std::int16_t pending;
  std::uint16_t mode;
  // The expected handle. For a failed open it is 3, the value put in beforehand, which shows that
  // a failure does not store a handle.
  std::uint16_t handle;
  Log log;
};

TEST_F(RecordFileFake, OpenAndCreateOutcomes) {
  // A handle has 16 bits, so 65535 still fits, while 65536 would be stored as 0. Such a descriptor
  // is closed again so that it does not leak, and the caller gets 4, the same code as when no
  // descriptor is left.
  const OpenCase cases[] = {
      {"plain open", false, {}, 0, runtime::marker_inout, 10, {"open"}},
      {"plain create", true, {}, 0, runtime::marker_inout, 10, {"open"}},
      {"missing file", false, {fails(ENOENT)}, 2, runtime::marker_closed, 3, {"open"}},
      {"missing directory", true, {fails(ENOTDIR)}, 3, runtime::marker_closed, 3, {"open"}},
      {"no descriptor left", false, {fails(EMFILE)}, 4, runtime::marker_closed, 3, {"open"}},
      {"read-only file", false, {fails(EACCES)}, 5, runtime::marker_closed, 3, {"open"}},
      {"read-only file system", true, {fails(EROFS)}, 150, runtime::marker_closed, 3, {"open"}},
      {"a break during the open is resumed",
       false,
       {fails(EINTR), fails(EINTR), fails(EINTR)},
       0,
       runtime::marker_inout,
       10,
       {"open", "open", "open", "open"}},
      {"fd 65536 cannot be a 16-bit handle: closed again",
       false,
       {gives_fd(65536)},
       4,
       runtime::marker_closed,
       3,
       {"open", "close 65536"}},
      {"fd 65535 is the largest handle", true, {gives_fd(65535)}, 0, runtime::marker_inout, 65535, {"open"}},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.reason);
    // A new Host drops the log of the previous case, which is compared in full below, and any
    // steps it left in the queues.
    fake::state = fake::Host{};
    runtime::take_io_error();
    // Handle 3 and record size 9 from an earlier open: a failed open keeps them.
    file = runtime::RecordFile{3, runtime::marker_closed, 9, "Real48.out"};
    fake::script(Call::open, c.open_script);
    if (c.create) {
      runtime::create_record_file(file, 6);
    } else {
      runtime::open_record_file(file, 6);
    }
    EXPECT_EQ(runtime::pending_io_code(), c.pending);
    EXPECT_EQ(file.mode, c.mode);
    EXPECT_EQ(file.handle, c.handle);
    // The record size is stored only when the open succeeds: 6 replaces the 9 from before, and
    // after a failure the 9 is still there.
    EXPECT_EQ(file.record_size, c.pending == 0 ? 6 : 9);
    EXPECT_EQ(fake::state.log, c.log);
  }
}

TEST_F(RecordFileFake, MissingFileAndMissingDirectoryAreToldApart) {
  struct Row {
    const char* reason;
    const char* name;
    // ENOENT alone does not say whether the file or its directory is missing, so after it the
    // directory part is opened as a probe. For "data/sub/Real48.out" that is "data/sub". If the
    // probe succeeds, its descriptor is closed and the code is 2; if it fails with ENOENT or
    // ENOTDIR, the code is 3; the EACCES row shows a probe that settles nothing and leaves 2.
    std::vector<fake::Step> open_script;  // the open, then the look at the directory part
    std::int16_t pending;
    // The fake remembers just the latest path, so this is the directory when a probe was made and
    // the file's own name when the name has no directory part.
    std::string probed;  // the name of the last open
    Log log;
  } const rows[] = {
      {"no directory part: the file is missing", "Real48.out", {fails(ENOENT)}, 2, "Real48.out", {"open"}},
      {"the directory exists: the file is missing",
       "data/Real48.out",
       {fails(ENOENT), gives_fd(11)},
       2,
       "data",
       {"open", "open", "close 11"}},
      {"the directory is missing",
       "data/sub/Real48.out",
       {fails(ENOENT), fails(ENOENT)},
       3,
       "data/sub",
       {"open", "open"}},
      {"a file on the way to the directory",
       "data/Real48.out",
       {fails(ENOENT), fails(ENOTDIR)},
       3,
       "data",
       {"open", "open"}},
      {"the directory part cannot be looked at: keep 2",
       "data/Real48.out",
       {fails(ENOENT), fails(EACCES)},
       2,
       "data",
       {"open", "open"}},
      {"a file in the root",
       "/Real48.out",
       {fails(ENOENT), gives_fd(11)},
       2,
       "/",
       {"open", "open", "close 11"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.reason);
    fake::state = fake::Host{};
    fake::script(Call::open, row.open_script);
    runtime::take_io_error();
    runtime::assign_record_file(file, row.name);
    runtime::open_record_file(file, 6);
    EXPECT_EQ(runtime::pending_io_code(), row.pending);
    EXPECT_EQ(file.mode, runtime::marker_closed);
    EXPECT_EQ(fake::state.last_open_path, row.probed);
    EXPECT_EQ(fake::state.log, row.log);
  }
}

// The access code is looked at when the file is opened, so each row sets it first. The create row
// has access 0 and still expects O_RDWR. It has no O_CREAT because the fake's file exists and the
// first open already succeeds, and no O_TRUNC because a create shortens the file in a separate
// step.
TEST_F(RecordFileFake, OpenFlagsFollowTheAccessCode) {
  struct Row {
    const char* reason;
    bool create;
    std::uint8_t access;
    int flags;
  } const rows[] = {
      {"access 0: read only", false, 0, O_RDONLY | O_CLOEXEC},
      {"access 1: write only", false, 1, O_WRONLY | O_CLOEXEC},
      {"access 2, the start value: read and write", false, 2, O_RDWR | O_CLOEXEC},
      {"create ignores the access code and cuts nothing", true, 0, O_RDWR | O_CLOEXEC},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.reason);
    runtime::file_open_mode = row.access;
    // Assigning puts the mode back to marker_closed, so the open that follows does not first close
    // the handle left by the previous row.
    runtime::assign_record_file(file, "Real48.out");
    if (row.create) {
      runtime::create_record_file(file, 6);
    } else {
      runtime::open_record_file(file, 6);
    }
    EXPECT_EQ(fake::state.last_open_flags, row.flags);
    EXPECT_EQ(fake::state.last_open_path, "Real48.out");
    // The permissions are passed along even here, where the flags lack O_CREAT. They take effect
    // only when an open makes a file.
    if (row.create) {
      EXPECT_EQ(fake::state.last_open_permissions, 0666u);  // the umask takes its part off
    }
  }
}

TEST_F(RecordFileFake, NeverAssignedGives102AndChangesNothing) {
  // None of these modes is marker_closed or marker_inout, the two from which the other tests open
  // a file. The open must stop before any system call, because the handle 7 in the record is not
  // known to belong to it.
  for (const std::uint16_t mode :
       {std::uint16_t{0}, runtime::marker_input, runtime::marker_output, std::uint16_t{0xD7B4}}) {
    SCOPED_TRACE(mode);
    file = runtime::RecordFile{7, mode, 5, "x"};
    runtime::take_io_error();
    runtime::open_record_file(file, 6);
    EXPECT_EQ(runtime::pending_io_code(), 102);
    // Clears the 102 of the open, so that the next check sees the create's own code and not a
    // leftover.
    runtime::take_io_error();
    runtime::create_record_file(file, 6);
    EXPECT_EQ(runtime::pending_io_code(), 102);
    EXPECT_EQ(file.handle, 7);
    EXPECT_EQ(file.mode, mode);
    EXPECT_EQ(file.record_size, 5);
  }
  EXPECT_TRUE(fake::state.log.empty());
}

// The close inside a reopen does the full work of a close. The file was created and one record
// written, so it is cut at 6 and flushed before its descriptor is given up, and only then opened
// again.
TEST_F(RecordFileFake, OpeningAnOpenFileClosesItFirst) {
  open_file(true);
  runtime::write_record(file, record.data());
  fake::state.log.clear();
  runtime::open_record_file(file, 6);
  EXPECT_EQ(runtime::pending_io_code(), 0);
  EXPECT_EQ(file.mode, runtime::marker_inout);
  EXPECT_EQ(fake::state.log, (Log{"ftruncate 10 6", "fsync 10", "close 10", "open"}));
  runtime::read_record(file, variable.data());
  EXPECT_EQ(variable_bytes(), record) << "reopened at position 0";
}

TEST_F(RecordFileFake, FailedCloseOfAReopenStaysPendingUnlessTheOpenFails) {
  open_file(true);
  runtime::write_record(file, record.data());
  fake::script(Call::fsync, {fails(EIO)});
  runtime::create_record_file(file, 6);
  // The open itself succeeded, as the mode below shows. 160 comes from the flush inside the
  // implicit close and stays because a success does not touch the pending code.
  EXPECT_EQ(runtime::pending_io_code(), 160);
  EXPECT_EQ(file.mode, runtime::marker_inout);

  runtime::write_record(file, record.data());
  fake::script(Call::fsync, {fails(EIO)});
  fake::script(Call::open, {fails(ENOENT)});
  runtime::open_record_file(file, 6);
  // Both steps failed, the close with 160 and then the open with 2. The later failure overwrites
  // the earlier one, so the caller learns why the file is not open now.
  EXPECT_EQ(runtime::pending_io_code(), 2);
  EXPECT_EQ(file.mode, runtime::marker_closed);
}

// --- read --------------------------------------------------------------------------------------

struct ReadCase {
  const char* reason;
  Bytes content;
  // One step for each read call; reads past the script move whatever is left. With moves of 1, 2
  // and 1, four bytes have arrived after three calls, and a fourth, unscripted read brings the
  // last two.
  std::vector<fake::Step> read_script;
  std::int16_t pending;
  // Bytes that arrived before a failure or the end of the file stay in the variable and the rest
  // keep 0xEE. A caller therefore cannot count on the old value after a failed read.
  Bytes variable;  // afterwards
};

TEST_F(RecordFileFake, ReadOutcomes) {
  const Bytes untouched(6, old_byte);
  // A file that ends inside the record gives 100, whether no byte or four bytes came. EIO gives
  // 161 for a read, where a write or a close gives 160. EOVERFLOW has no code of its own and falls
  // to 162.
  const ReadCase cases[] = {
      {"12-byte file: the first record only", twelve, {}, 0, {1, 2, 3, 4, 5, 6}},
      {"empty file: 100, variable as it was", {}, {}, 100, untouched},
      {"4-byte file: 100, 4 bytes stored, 2 kept", {1, 2, 3, 4}, {}, 100, {1, 2, 3, 4, old_byte, old_byte}},
      {"partial transfers are continued", twelve, {moves(1), moves(2), moves(1)}, 0, {1, 2, 3, 4, 5, 6}},
      {"a break during the read is resumed",
       twelve,
       {moves(2), fails(EINTR), fails(EINTR)},
       0,
       {1, 2, 3, 4, 5, 6}},
      {"read fault after 3 bytes: 161, 3 bytes stored",
       twelve,
       {moves(3), fails(EIO)},
       161,
       {1, 2, 3, old_byte, old_byte, old_byte}},
      {"a directory: access denied", {}, {fails(EISDIR)}, 5, untouched},
      {"unknown failure: general failure", twelve, {fails(EOVERFLOW)}, 162, untouched},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.reason);
    open_file();
    runtime::take_io_error();
    // Set after the open, which is early enough: a plain open does not look at the length, and the
    // reading starts at position 0.
    fake::state.content = c.content;
    fake::script(Call::read, c.read_script);
    variable.fill(old_byte);
    runtime::read_record(file, variable.data());
    EXPECT_EQ(runtime::pending_io_code(), c.pending);
    EXPECT_EQ(variable_bytes(), c.variable);
    EXPECT_EQ(file.mode, runtime::marker_inout) << "a failed read leaves the file open";
    runtime::close_record_file(file);
  }
}

// --- write -------------------------------------------------------------------------------------

struct WriteCase {
  const char* reason;
  // One step for each write call. An EINTR repeats the same request, and a short move shortens the
  // next one by the bytes that went out.
  std::vector<fake::Step> write_script;
  std::int16_t pending;
  Bytes content;  // right after the write, over the old twelve bytes
  // The number after "write" is the count asked for, not the count moved. Moves of 2 and 3 on a
  // 6-byte record therefore log write 6, write 4 and write 1.
  Log log;        // of the write
};

// The create cuts a longer file to its first record at once; the record then overwrites it,
// its old bytes read just before. A write that fails or stops short puts them back (and the
// position), so the first record is the old one byte for byte. (The programs end at the failed
// write; the close after one is in CloseAfterAFailedWriteKeepsTheOldRecord.)
TEST_F(RecordFileFake, WriteOutcomes) {
  const Bytes old = {1, 2, 3, 4, 5, 6};
  // Only the bytes that were overwritten are put back. After 4 of 6 bytes that is one pwrite of 4
  // at 0, and after a failure on the first call there is none. A write that moves 0 bytes without
  // an error is treated as a full disk, since repeating it could go on without end.
  const WriteCase cases[] = {
      {"whole record in one write", {}, 0, record, {"pread 6 at 0", "write 6"}},
      {"partial transfers are continued",
       {moves(2), moves(3)},
       0,
       record,
       {"pread 6 at 0", "write 6", "write 4", "write 1"}},
      {"a break during the write is resumed",
       {fails(EINTR), moves(4), fails(EINTR)},
       0,
       record,
       {"pread 6 at 0", "write 6", "write 6", "write 2", "write 2"}},
      {"disk full at once: 101, nothing to put back", {fails(ENOSPC)}, 101, old, {"pread 6 at 0", "write 6"}},
      {"quota full at once: 101", {fails(EDQUOT)}, 101, old, {"pread 6 at 0", "write 6"}},
      {"file too large at once: 101", {fails(EFBIG)}, 101, old, {"pread 6 at 0", "write 6"}},
      {"write fault at once: 160", {fails(EIO)}, 160, old, {"pread 6 at 0", "write 6"}},
      {"quota full after 4 bytes: 101, the 4 bytes put back",
       {moves(4), fails(EDQUOT)},
       101,
       old,
       {"pread 6 at 0", "write 6", "write 2", "pwrite 4 at 0"}},
      {"the file-size limit after 5 bytes: 101, the 5 bytes put back",
       {moves(5), fails(EFBIG)},
       101,
       old,
       {"pread 6 at 0", "write 6", "write 1", "pwrite 5 at 0"}},
      {"write fault after 3 bytes: 160, the 3 bytes put back in two pieces",
       {moves(3), fails(EIO)},
       160,
       old,
       {"pread 6 at 0", "write 6", "write 3", "pwrite 3 at 0", "pwrite 1 at 2"}},
      {"no progress counts as a full disk", {moves(0)}, 101, old, {"pread 6 at 0", "write 6"}},
      {"write-protected: 150", {fails(EROFS)}, 150, old, {"pread 6 at 0", "write 6"}},
      {"device gone: 152", {fails(ENXIO)}, 152, old, {"pread 6 at 0", "write 6"}},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.reason);
    fake::state = fake::Host{};
    // The content has to be there before the create, because the create is what cuts these twelve
    // bytes to six.
    fake::state.content = twelve;
    open_file(true);
    EXPECT_EQ(fake::state.content, old) << "the create cuts a longer file to its first record";
    fake::script(Call::write, c.write_script);
    // The short pwrite is chosen by the words "two pieces" in the reason, so rewording that row
    // changes what it runs. With the step, restoring 3 bytes moves 2 at offset 0 and then 1 at
    // offset 2.
    if (std::string(c.reason).find("two pieces") != std::string::npos) {
      fake::script(Call::pwrite, {moves(2)});
    }
    runtime::write_record(file, record.data());
    EXPECT_EQ(runtime::pending_io_code(), c.pending);
    EXPECT_EQ(file.mode, runtime::marker_inout) << "a failed write leaves the file open";
    EXPECT_EQ(fake::state.content, c.content);
    EXPECT_EQ(fake::state.log, c.log);
    if (c.pending != 0) {
      // pwrite leaves the file position alone, so putting the bytes back is not enough: the
      // position has to be set back as well, or the next record would start in the middle of this
      // one. The fake does not log lseek, so the position is checked directly.
      EXPECT_EQ(fake::state.position, 0u) << "the position is back at the record's start";
    } else {
      // Empties the log so that the comparison below covers the close alone. The cut is at 6,
      // where the write ended, and so takes nothing off the content.
      fake::state.log.clear();
      runtime::close_record_file(file);
      EXPECT_EQ(runtime::pending_io_code(), 0);
      EXPECT_EQ(fake::state.content, record);
      EXPECT_EQ(fake::state.log, (Log{"ftruncate 10 6", "fsync 10", "close 10"}));
    }
  }
}

struct CreateCutCase {
  const char* reason;
  Bytes before;
  // The st_mode that fstat gives, file type included: 0100000 marks a regular file and 0020000 a
  // character device. 0100444 is a regular file with no write bit.
  unsigned mode;
  std::vector<fake::Step> ftruncate_script;
  std::int16_t pending;
  Bytes after;
  Log log;
};

// The create cuts only a regular file longer than one record, and only once every check has
// passed; a cut that fails is the create's failure, with nothing cut.
TEST_F(RecordFileFake, CreateCutsALongerFileToItsFirstRecord) {
  // The log of the read-only row shows the order that matters: open, then close, with no ftruncate
  // between them, so a refused create leaves the content whole. A failed cut also closes the
  // descriptor, because the file does not count as open afterwards.
  const CreateCutCase cases[] = {
      {"twelve bytes: cut to six", twelve, 0100644, {}, 0, {1, 2, 3, 4, 5, 6}, {"open", "ftruncate 10 6"}},
      {"six bytes: nothing to cut", {1, 2, 3, 4, 5, 6}, 0100644, {}, 0, {1, 2, 3, 4, 5, 6}, {"open"}},
      {"four bytes: nothing to cut", {1, 2, 3, 4}, 0100644, {}, 0, {1, 2, 3, 4}, {"open"}},
      {"read-only: refused before any cut", twelve, 0100444, {}, 5, twelve, {"open", "close 10"}},
      {"a device is never cut", twelve, 0020666, {}, 0, twelve, {"open"}},
      {"the cut fails: the create fails, nothing cut",
       twelve,
       0100644,
       {fails(EIO)},
       160,
       twelve,
       {"open", "ftruncate 10 6", "close 10"}},
      {"a break during the cut is resumed",
       twelve,
       0100644,
       {fails(EINTR)},
       0,
       {1, 2, 3, 4, 5, 6},
       {"open", "ftruncate 10 6", "ftruncate 10 6"}},
  };
  for (const CreateCutCase& c : cases) {
    SCOPED_TRACE(c.reason);
    fake::state = fake::Host{};
    fake::state.content = c.before;
    fake::state.mode = c.mode;
    // Queued before the create, since the cut happens inside it.
    fake::script(Call::ftruncate, c.ftruncate_script);
    runtime::take_io_error();
    runtime::assign_record_file(file, "Real48.in");
    runtime::create_record_file(file, 6);
    EXPECT_EQ(runtime::pending_io_code(), c.pending);
    EXPECT_EQ(fake::state.content, c.after);
    EXPECT_EQ(fake::state.log, c.log);
  }
}

// A close after a failed write of the first record leaves the old record: nothing new was put
// in its place. After a good first record, a failed second one is taken off again.
TEST_F(RecordFileFake, CloseAfterAFailedWriteKeepsTheOldRecord) {
  const Bytes old = {1, 2, 3, 4, 5, 6};
  fake::state.content = twelve;
  open_file(true);
  // Four bytes of the new record land, then the disk is full. Those four are restored and the
  // position returns to 0.
  fake::script(Call::write, {moves(4), fails(ENOSPC)});
  runtime::write_record(file, record.data());
  // Takes the code out as well as checking it, so that the 0 expected after the close is the
  // close's own result.
  EXPECT_EQ(runtime::take_io_error(), 101);
  fake::state.log.clear();
  runtime::close_record_file(file);
  EXPECT_EQ(runtime::pending_io_code(), 0);
  EXPECT_EQ(fake::state.content, old);
  // There is no ftruncate here. The position is back at 0, and a cut there would empty the file
  // and lose the record just restored. A created file on which no write was tried is cut to 0, as
  // CloseOutcomes shows, so the close has to tell the two situations apart.
  EXPECT_EQ(fake::state.log, (Log{"fsync 10", "close 10"}));

  fake::state = fake::Host{};
  fake::state.content = twelve;
  open_file(true);
  runtime::write_record(file, record.data());
  // Queued after the good write, which would otherwise use these steps up. The second record
  // starts at 6, gets 2 bytes out and fails, so the file is 8 bytes long for a moment and is then
  // cut back to 6.
  fake::script(Call::write, {moves(2), fails(EFBIG)});
  fake::state.log.clear();
  runtime::write_record(file, old.data());
  EXPECT_EQ(runtime::take_io_error(), 101);
  EXPECT_EQ(fake::state.log, (Log{"pread 6 at 6", "write 6", "write 4", "ftruncate 10 6"}))
      << "no old bytes lay there: the length the write added is taken off";
  fake::state.log.clear();
  runtime::close_record_file(file);
  EXPECT_EQ(fake::state.content, record);
  // One record was written in full, so this close does cut, at 6. That is the end of the good
  // record, not the place where the failed one stopped.
  EXPECT_EQ(fake::state.log, (Log{"ftruncate 10 6", "fsync 10", "close 10"}));
}

// --- close -------------------------------------------------------------------------------------

struct CloseCase {
  const char* reason;
  bool created;  // by create (cut to length at the close) or by open
  bool written;
  std::vector<fake::Step> ftruncate_script;
  std::vector<fake::Step> fsync_script;
  std::vector<fake::Step> close_script;
  // A single code for the whole close. When the flush and the descriptor's close both fail, the
  // first failure counts: EIO from the flush gives 160, and the 162 that EBADF would give is
  // dropped.
  std::int16_t pending;
  Log log;
};

TEST_F(RecordFileFake, CloseOutcomes) {
  // The order is cut, flush, close, and a failure in one step does not stop the later ones, so the
  // descriptor is released regardless. EINTR is handled differently by step: the cut and the flush
  // are repeated, but the close is not, because Linux has already freed the descriptor by then and
  // a second close could hit one that was newly opened under the same number.
  const CloseCase cases[] = {
      {"a file only read is not flushed", false, false, {}, {}, {}, 0, {"close 10"}},
      {"a written file is flushed first", false, true, {}, {}, {}, 0, {"fsync 10", "close 10"}},
      {"a created file is cut where the writes ended, then flushed",
       true,
       true,
       {},
       {},
       {},
       0,
       {"ftruncate 10 6", "fsync 10", "close 10"}},
      {"a created file never written is cut to 0",
       true,
       false,
       {},
       {},
       {},
       0,
       {"ftruncate 10 0", "fsync 10", "close 10"}},
      {"the cut fails: its failure is the close's",
       true,
       true,
       {fails(EIO)},
       {},
       {},
       160,
       {"ftruncate 10 6", "fsync 10", "close 10"}},
      {"a break during the cut is resumed",
       true,
       true,
       {fails(EINTR)},
       {},
       {},
       0,
       {"ftruncate 10 6", "ftruncate 10 6", "fsync 10", "close 10"}},
      {"flush fails: its failure is the close's, the handle is still closed",
       false,
       true,
       {},
       {fails(EIO)},
       {},
       160,
       {"fsync 10", "close 10"}},
      {"flush out of space: disk full", false, true, {}, {fails(ENOSPC)}, {}, 101, {"fsync 10", "close 10"}},
      {"flush over quota: disk full",
       true,
       true,
       {},
       {fails(EDQUOT)},
       {},
       101,
       {"ftruncate 10 6", "fsync 10", "close 10"}},
      {"flush of a file too large: disk full",
       false,
       true,
       {},
       {fails(EFBIG)},
       {},
       101,
       {"fsync 10", "close 10"}},
      {"close out of space: disk full", false, true, {}, {}, {fails(ENOSPC)}, 101, {"fsync 10", "close 10"}},
      {"a break during the flush is resumed",
       false,
       true,
       {},
       {fails(EINTR), fails(EINTR)},
       {},
       0,
       {"fsync 10", "fsync 10", "fsync 10", "close 10"}},
      {"a file that cannot be synchronised (pipe, device) has nothing to flush",
       false,
       true,
       {},
       {fails(EINVAL)},
       {},
       0,
       {"fsync 10", "close 10"}},
      {"an interrupted close is never retried and is done",
       false,
       false,
       {},
       {},
       {fails(EINTR)},
       0,
       {"close 10"}},
      {"close fails with EIO: 160", false, false, {}, {}, {fails(EIO)}, 160, {"close 10"}},
      {"the flush's failure wins over the close's",
       false,
       true,
       {},
       {fails(EIO)},
       {fails(EBADF)},
       160,
       {"fsync 10", "close 10"}},
      {"close fails otherwise: 162", false, false, {}, {}, {fails(EBADF)}, 162, {"close 10"}},
  };
  for (const CloseCase& c : cases) {
    SCOPED_TRACE(c.reason);
    open_file(c.created);
    if (c.written) {
      runtime::write_record(file, record.data());
    }
    fake::state.log.clear();
    runtime::take_io_error();
    // Queued only now, after the open and the write, so that the steps meet the calls made by the
    // close.
    fake::script(Call::ftruncate, c.ftruncate_script);
    fake::script(Call::fsync, c.fsync_script);
    fake::script(Call::close, c.close_script);
    runtime::close_record_file(file);
    EXPECT_EQ(runtime::pending_io_code(), c.pending);
    // Holds for the failing rows too: after a close the file is closed, whatever code is pending,
    // and another close would give 103.
    EXPECT_EQ(file.mode, runtime::marker_closed);
    EXPECT_EQ(fake::state.log, c.log);
  }
}

// Read-only is the file's mode, for every user: an existing file with no write bit is refused
// for writing with 5 even where the system would let the open through (root).
TEST_F(RecordFileFake, ReadOnlyModeRefusesWritingForEveryUser) {
  struct Row {
    const char* reason;
    // Any of the three write bits will do. 0100400 | 0020 lets the owner only read but gives the
    // group a write bit, and it passes; 0100555 has read and execute bits only, so it is refused.
    unsigned mode;
    bool create;
    std::uint8_t access;
    std::int16_t pending;
    Log log;
  } const rows[] = {
      {"create over a read-only file", 0100444, true, 2, 5, {"open", "close 10"}},
      {"open for reading and writing", 0100444, false, 2, 5, {"open", "close 10"}},
      {"open for writing only", 0100555, false, 1, 5, {"open", "close 10"}},
      {"open for reading only is allowed", 0100444, false, 0, 0, {"open"}},
      {"one write bit is enough", 0100400 | 0020, true, 2, 0, {"open", "ftruncate 10 6"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.reason);
    fake::state = fake::Host{};
    // The fake's open succeeds whatever this mode says, as it would for root. The refusal must
    // therefore come from looking at the mode after the open, which is why the refused rows log an
    // open followed by a close.
    fake::state.mode = row.mode;
    fake::state.content = twelve;
    runtime::file_open_mode = row.access;
    runtime::take_io_error();
    runtime::assign_record_file(file, "Real48.in");
    if (row.create) {
      runtime::create_record_file(file, 6);
    } else {
      runtime::open_record_file(file, 6);
    }
    EXPECT_EQ(runtime::pending_io_code(), row.pending);
    EXPECT_EQ(file.mode, row.pending == 0 ? runtime::marker_inout : runtime::marker_closed);
    EXPECT_EQ(fake::state.log, row.log);
    // Refused: nothing cut. Let through, a create cuts to the first record.
    const bool cut = row.create && row.pending == 0;
    EXPECT_EQ(fake::state.content, cut ? Bytes(twelve.begin(), twelve.begin() + 6) : twelve);
    // A refused file is not open, and closing it would record 103.
    if (file.mode == runtime::marker_inout) {
      runtime::close_record_file(file);
    }
  }
}

// The create moves through up to four opens. First comes a plain O_RDWR; ENOENT leads to O_CREAT
// with O_EXCL; EEXIST there leads back to the plain open; a second ENOENT leads to O_CREAT without
// O_EXCL, which follows a link and makes its target.
TEST_F(RecordFileFake, CreateMakesAFileOnlyWhereThereIsNone) {
  struct Row {
    const char* reason;
    bool exists;
    std::vector<fake::Step> open_script;
    std::int16_t pending;
    // The flags of the last open show at which of these stages the create ended.
    int last_flags;
    Log log;
  } const rows[] = {
      {"an existing file is opened as it is", true, {}, 0, O_RDWR | O_CLOEXEC, {"open"}},
      {"no file: made exclusively, and never refused for its mode (umask 0777)",
       false,
       {},
       0,
       O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC,
       {"open", "open"}},
      {"made by another process between the two opens: opened as existing",
       true,
       {fails(ENOENT), fails(EEXIST)},
       0,
       O_RDWR | O_CLOEXEC,
       {"open", "open", "open"}},
      {"a link to a missing file: its target is made",
       false,
       {fails(ENOENT), fails(EEXIST), fails(ENOENT)},
       0,
       O_RDWR | O_CREAT | O_CLOEXEC,
       {"open", "open", "open", "open"}},
      {"no room for a new file: general failure",
       false,
       {fails(ENOENT), fails(ENOSPC)},
       162,
       O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC,
       {"open", "open"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.reason);
    fake::state = fake::Host{};
    // With false, an unscripted open without O_CREAT gives ENOENT, which is what drives the second
    // row without a script. The row with the other process needs true, because its third open is a
    // plain one that has to succeed.
    fake::state.exists = row.exists;
    fake::script(Call::open, row.open_script);
    runtime::take_io_error();
    ::umask(0777);
    // Under the umask 0777 set just above, a new file would get no permission bits at all. A
    // create that held the missing write bit against a file it had just made would fail with 5.
    runtime::assign_record_file(file, "Real48.in");
    runtime::create_record_file(file, 6);
    ::umask(022);
    EXPECT_EQ(runtime::pending_io_code(), row.pending);
    EXPECT_EQ(fake::state.last_open_flags, row.last_flags);
    EXPECT_EQ(fake::state.log, row.log);
    if (file.mode == runtime::marker_inout) {
      runtime::close_record_file(file);
    }
  }
}

// A FIFO is reopened for writing only, without waiting: no reader, no create (152); with a
// reader the record goes to it, and a FIFO is never cut.
TEST_F(RecordFileFake, CreateOnAFifoNeedsAReader) {
  struct Row {
    const char* reason;
    std::vector<fake::Step> open_script;
    std::int16_t pending;
    // No pread comes before the write, unlike for a regular file: a FIFO has no old bytes at a
    // position that could be put back. The second open gives 11, so the log also proves that the
    // later calls use the new descriptor and not the closed 10.
    Log log;
  } const rows[] = {
      {"no reader: drive not ready", {gives_fd(10), fails(ENXIO)}, 152, {"open", "close 10", "open"}},
      {"a reader: blocking again, written, flushed, not cut",
       {gives_fd(10), gives_fd(11)},
       0,
       {"open", "close 10", "open", "fcntl 11 F_SETFL", "write 6", "fsync 11", "close 11"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.reason);
    fake::state = fake::Host{};
    // The first open is for reading and writing, and on Linux such an open of a FIFO succeeds even
    // with nobody at the other end. Only a write-only open with O_NONBLOCK reports the absent
    // reader, as ENXIO, instead of waiting for one.
    fake::state.mode = 0010644;  // S_IFIFO
    fake::script(Call::open, row.open_script);
    // fsync gives EINVAL for a FIFO. The row without a reader does not get as far as a flush, and
    // the new Host of the next row drops its unused step.
    fake::script(Call::fsync, {fails(EINVAL)});
    runtime::take_io_error();
    runtime::assign_record_file(file, "Real48.in");
    runtime::create_record_file(file, 6);
    EXPECT_EQ(runtime::pending_io_code(), row.pending);
    if (file.mode == runtime::marker_inout) {
      // These are the flags of the reopen. O_NONBLOCK is taken off later by the logged F_SETFL, so
      // that a write to a full FIFO waits instead of failing.
      EXPECT_EQ(fake::state.last_open_flags, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      runtime::write_record(file, record.data());
      runtime::close_record_file(file);
      EXPECT_EQ(runtime::pending_io_code(), 0) << "EINVAL from the flush is no failure";
    }
    EXPECT_EQ(fake::state.log, row.log);
  }
}

TEST_F(RecordFileFake, StandardHandlesAreNeverClosed) {
  for (const long fd : {0L, 1L, 2L}) {
    SCOPED_TRACE(fd);
    fake::script(Call::open, {gives_fd(fd)});
    runtime::assign_record_file(file, "Real48.out");
    runtime::open_record_file(file, 6);
    ASSERT_EQ(file.handle, fd);
    fake::state.log.clear();
    runtime::close_record_file(file);
    EXPECT_EQ(file.mode, runtime::marker_closed);
    // The files were opened by a plain open and not written, so there is no cut or flush to log
    // either.
    EXPECT_TRUE(fake::state.log.empty());
  }
  fake::script(Call::open, {gives_fd(3)});
  // No new assign is needed: the close left the name in place and the mode at marker_closed.
  runtime::open_record_file(file, 6);
  fake::state.log.clear();
  runtime::close_record_file(file);
  EXPECT_EQ(fake::state.log, Log{"close 3"}) << "3 and 4 are not standard handles here";
}

TEST_F(RecordFileFake, NotOpenGives103AndMovesNothing) {
  runtime::assign_record_file(file, "Real48.out");
  // A copy of the whole record, compared byte by byte below, so that a change to any field by one
  // of the three refused calls shows up.
  const runtime::RecordFile before = file;
  runtime::read_record(file, variable.data());
  EXPECT_EQ(runtime::pending_io_code(), 103);
  runtime::take_io_error();
  runtime::write_record(file, record.data());
  EXPECT_EQ(runtime::pending_io_code(), 103);
  runtime::take_io_error();
  runtime::close_record_file(file);
  EXPECT_EQ(runtime::pending_io_code(), 103);
  EXPECT_EQ(std::memcmp(&file, &before, sizeof file), 0);
  EXPECT_EQ(variable_bytes(), Bytes(6, old_byte));
  EXPECT_TRUE(fake::state.log.empty());

  // Also clears the 103 left from above, so the last check can only see the code of the second
  // close.
  open_file();
  runtime::close_record_file(file);
  runtime::close_record_file(file);
  EXPECT_EQ(runtime::pending_io_code(), 103) << "the second close of a file";
}

TEST_F(RecordFileFake, PendingCodeIsWrittenOnlyOnFailureAndNeverCleared) {
  // 77 is not a code that these steps produce, so finding it at the end shows that no successful
  // call wrote to the pending code.
  runtime::record_io_error(77);
  runtime::assign_record_file(file, "Real48.out");
  runtime::create_record_file(file, 6);
  runtime::write_record(file, record.data());
  runtime::close_record_file(file);
  EXPECT_EQ(runtime::pending_io_code(), 77) << "successes leave an old code alone";
  EXPECT_EQ(fake::state.content, record) << "and act regardless of it";

  // The file was closed above, so this read is refused with 103, which takes the place of the 77.
  runtime::read_record(file, variable.data());
  EXPECT_EQ(runtime::pending_io_code(), 103) << "a later failure replaces it";
}

TEST_F(RecordFileFake, AssignCutsTheNameAndResetsTheFile) {
  struct Row {
    const char* reason;
    std::string name;
    std::string kept;
  } const rows[] = {
      {"a short name is kept whole", "Real48.in", "Real48.in"},
      {"79 characters fit exactly", std::string(79, 'a'), std::string(79, 'a')},
      {"80 characters lose the last", std::string(80, 'b'), std::string(79, 'b')},
      {"255 characters are cut to 79", std::string(255, 'c'), std::string(79, 'c')},
      {"an empty name stays empty", "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.reason);
    // Fills the record with a pattern so that a field which assign skips is noticed: a handle left
    // alone would read 0x5555 and not 0.
    std::memset(&file, 0x55, sizeof file);
    runtime::assign_record_file(file, row.name.c_str());
    EXPECT_EQ(file.handle, 0);
    EXPECT_EQ(file.mode, runtime::marker_closed);
    EXPECT_EQ(file.record_size, 0);
    // Reading the name as a C string also checks the terminator. After the fill, a missing zero
    // byte would let the 0x55 bytes behind the name show up.
    EXPECT_EQ(std::string(file.name), row.kept);
  }
  runtime::assign_record_file(file, "Real48.in");
  runtime::create_record_file(file, 6);
  EXPECT_EQ(fake::state.last_open_path, "Real48.in");
  runtime::close_record_file(file);
  // Follows a cut name through to the system call: 100 characters go in and the open gets the
  // first 79.
  runtime::assign_record_file(file, std::string(100, 'n').c_str());
  runtime::create_record_file(file, 6);
  EXPECT_EQ(fake::state.last_open_path, std::string(79, 'n'));
  // A null pointer is accepted and treated like an empty name.
  runtime::assign_record_file(file, nullptr);
  EXPECT_EQ(file.name[0], '\0');
}

// --- the errno table ---------------------------------------------------------------------------

TEST(FileErrorNumber, MapsEveryRowOfTheTable) {
  using host::FileStep;
  struct Row {
    int error;
    // The step matters because the same errno can give different numbers: EIO is 161 for a read
    // and 160 for a write, close or open, and ENOSPC is 101 for a close but 162 for an open.
    FileStep step;
    std::uint16_t number;
  } const rows[] = {
      {ENOENT, FileStep::open, 2},   {ENOTDIR, FileStep::open, 3},   {ENAMETOOLONG, FileStep::open, 3},
      {ELOOP, FileStep::open, 3},    {EMFILE, FileStep::open, 4},    {ENFILE, FileStep::open, 4},
      {EACCES, FileStep::open, 5},   {EPERM, FileStep::open, 5},     {EISDIR, FileStep::read, 5},
      {ETXTBSY, FileStep::open, 5},  {EEXIST, FileStep::open, 5},    {EROFS, FileStep::write, 150},
      {ENXIO, FileStep::open, 152},  {ENODEV, FileStep::read, 152},  {EIO, FileStep::read, 161},
      {EIO, FileStep::write, 160},   {EIO, FileStep::close, 160},    {EIO, FileStep::open, 160},
      {EBADF, FileStep::read, 162},  {ENOSPC, FileStep::close, 101}, {EDQUOT, FileStep::close, 101},
      {EFBIG, FileStep::close, 101}, {EFBIG, FileStep::write, 101},  {ENOSPC, FileStep::open, 162},
      {0, FileStep::open, 162},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(std::strerror(row.error)) + " step " +
                 std::to_string(static_cast<int>(row.step)));
    // A direct call of the mapping, without the fake. ENOENT is 2 here; turning it into 3 for a
    // missing directory takes the extra open that MissingFileAndMissingDirectoryAreToldApart
    // follows. Errors without a row of their own, such as EBADF or 0, give 162.
    EXPECT_EQ(host::file_error_number(row.error, row.step), row.number);
  }
}

}  // namespace

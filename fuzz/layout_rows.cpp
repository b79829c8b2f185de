// SPDX-License-Identifier: MIT
// real48pack --layout's row readers (CSV, TSV, JSON Lines) over any bytes: no fault, and the
// same records and the same verdict whether the bytes come whole or in pieces (as blocks cut
// them). The first byte picks the shape and where the pieces are cut.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "datafile/layout_pack.h"

namespace {

datafile::PackLayout& layout_of(std::size_t shape) {
  static datafile::PackLayout packs[3];
  static bool made = false;
  if (!made) {
    const records::LayoutResult parsed = records::parse_layout(
        "s:string[5], i:int16, r:real48, b:bool, c:char, u:uint64, f:float32, d:float64, x:float80, "
        "t:chars[4], skip[1], y:bytes[2]");
    if (!parsed.ok()) std::abort();
    const std::size_t shapes[] = {datafile::shape_named("csv"), datafile::shape_named("tsv"),
                                  datafile::shape_named("jsonl")};
    for (std::size_t k = 0; k < 3; ++k) {
      packs[k].layout = parsed.layout;
      packs[k].shown = records::shown_fields(packs[k].layout);
      packs[k].shape = shapes[k];
    }
    made = true;
  }
  return packs[shape];
}

struct Packed {
  bool ok;
  std::string records;
};

Packed pack(const datafile::PackLayout& layout, const std::uint8_t* data, std::size_t size, std::size_t piece) {
  const int fd = memfd_create("records", 0);
  if (fd < 0) std::abort();
  Packed result{true, {}};
  {
    datafile::LayoutPacker packer("fuzz", layout, fd);
    packer.begin_file("-");
    for (std::size_t at = 0; at < size && result.ok; at += piece)
      result.ok = packer.take_bytes(data + at, std::min(piece, size - at));
    result.ok = result.ok && packer.end_file();
    packer.output().flush();
  }
  char block[4096];
  lseek(fd, 0, SEEK_SET);
  for (ssize_t n; (n = read(fd, block, sizeof block)) > 0;) result.records.append(block, static_cast<std::size_t>(n));
  close(fd);
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const datafile::PackLayout& layout = layout_of(data[0] % 3);
  const std::size_t piece = 1 + data[0] / 3 % 17;
  const Packed whole = pack(layout, data + 1, size - 1, size);
  const Packed pieces = pack(layout, data + 1, size - 1, piece);
  if (whole.ok != pieces.ok || whole.records != pieces.records) {
    std::fprintf(stderr, "pieces of %zu bytes give another result\n", piece);
    std::abort();
  }
  if (whole.records.size() % layout.layout.record_size != 0) std::abort();
  return 0;
}

// SPDX-License-Identifier: MIT
#pragma once
// What the name of an output leads to, its symbolic links followed one at a time as the
// kernel follows them: a file (by its final path, with no link left in it), a descriptor of
// the process (whatever the spelling: /dev//stdout, /proc/thread-self/fd/1, a link to
// /dev/fd/3), or a link that must not be followed.
#include <cstddef>
#include <cstdint>

namespace host {

enum class NameLeadsTo : std::uint8_t {
  file,        // the final path, written to `out` (a file that does not exist yet included)
  descriptor,  // a descriptor of the process (`descriptor`): written through as it stands
  // A link in a sticky folder that anyone may write (as a shared temporary folder is), owned
  // neither by the caller (its effective user) nor by the folder's owner: a link that someone
  // else may have planted there. Refused, as the kernel's protected_symlinks rule refuses it,
  // whatever that setting is on this machine.
  foreign_link,
};

struct OutputName {
  int error;  // 0, or the errno: ELOOP after 40 links, ENAMETOOLONG, ENOTDIR, EACCES...
  NameLeadsTo leads_to;
  int descriptor;  // for NameLeadsTo::descriptor
};

// Follows the links of path: a relative link is taken from its link's folder, "." and ".."
// and doubled slashes as the kernel takes them. A name whose folder or file does not exist
// is a file (the open that follows reports it).
OutputName resolve_output_name(const char* path, char* out, std::size_t size) noexcept;

}  // namespace host

// SPDX-License-Identifier: MIT
// What the name of an output leads to: see output_names.h.
#include "host/output_names.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>
#include <string_view>

#include "host/system_calls.h"

namespace host {
namespace {

constexpr int max_links = 40;            // as the kernel's own limit on links in one lookup
constexpr std::size_t path_room = 4096;  // PATH_MAX

// The resolved part of a name, in `text`: no link in it, "/" alone for the root, empty for
// the current folder.
struct Resolved {
  char* text;
  std::size_t size;
  std::size_t length;

  bool add(std::string_view part) {
    const bool slash = length > 0 && !(length == 1 && text[0] == '/');
    if (length + slash + part.size() >= size) return false;
    if (slash) text[length++] = '/';
    std::memcpy(text + length, part.data(), part.size());
    length += part.size();
    text[length] = '\0';
    return true;
  }
  // "..": the last part dropped, as the kernel goes up from a real folder (no link is left in
  // the resolved part); kept in a relative name that has nothing left to drop.
  bool up() {
    const std::string_view now(text, length);
    if (now == "/") return true;
    if (now.empty() || now == ".." || now.ends_with("/..")) return add("..");
    const std::size_t slash = now.rfind('/');
    length = slash == std::string_view::npos ? 0 : slash == 0 ? 1 : slash;
    text[length] = '\0';
    return true;
  }
  void cut(std::size_t at) {
    length = at;
    text[length] = '\0';
  }
};

std::string_view last_part(std::string_view& path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view part = slash == std::string_view::npos ? path : path.substr(slash + 1);
  path = slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash);
  return part;
}

bool is_number(std::string_view text, long long& value) {
  if (text.empty() || text.size() > 10 || text[0] < '0' || text[0] > '9') return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc{} && end == text.data() + text.size();
}

// The descriptor that the link at `path` is, when it is one of the process's own:
// <pid>/fd/N or <pid>/task/<tid>/fd/N on the proc file system; else -1.
int own_descriptor(std::string_view path, const struct stat& link) {
  struct stat proc;
  if (system_calls.stat_path("/proc/self", &proc) != 0 || proc.st_dev != link.st_dev) return -1;
  long long fd = 0, id = 0, pid = 0;
  if (!is_number(last_part(path), fd) || fd > 0x7fffffff || last_part(path) != "fd") return -1;
  if (!is_number(last_part(path), id)) return -1;
  const bool thread = !path.empty() && last_part(path) == "task";
  if (thread && !is_number(last_part(path), pid)) return -1;
  return (thread ? pid : id) == system_calls.getpid() ? static_cast<int>(fd) : -1;
}

// Whether the kernel's rule lets the caller follow a link in this folder: outside a sticky
// folder that anyone may write, or owned by the caller or by the folder's owner.
bool may_follow(const char* folder, const struct stat& link) {
  struct stat st;
  if (system_calls.stat_path(folder, &st) != 0) return false;
  if ((st.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH)) return true;
  return link.st_uid == system_calls.geteuid() || link.st_uid == st.st_uid;
}

OutputName failure(int error) { return {error, NameLeadsTo::file, -1}; }
OutputName a_file() { return {0, NameLeadsTo::file, -1}; }

// The walk through a name: the resolved part (at `out`), and what is left to follow (a link's
// text, then the rest of the name).
struct NameWalk {
  Resolved resolved;
  char pending[path_room];
  std::string_view rest;
  int links = 0;

  // The next part of the name ("" at its end), "." and empty parts passed over.
  std::string_view next_part() {
    for (;;) {
      while (rest.starts_with('/')) rest.remove_prefix(1);
      const std::string_view part = rest.substr(0, rest.find('/'));
      rest.remove_prefix(part.size());
      if (part != ".") return part;
    }
  }
  // The text of the link at the resolved part takes the link's place; its folder ends at
  // folder_end. 0 or the errno.
  int follow(std::size_t folder_end) {
    char target[path_room];
    const ssize_t n = system_calls.readlink(resolved.text, target, sizeof target);
    if (n < 0) return errno;
    if (n == 0) return ENOENT;
    const std::size_t length = static_cast<std::size_t>(n);
    if (length == sizeof target || length + rest.size() >= sizeof pending) return ENAMETOOLONG;
    std::memmove(pending + length, rest.data(), rest.size());
    std::memcpy(pending, target, length);
    rest = std::string_view(pending, length + rest.size());
    resolved.cut(target[0] == '/' ? 0 : folder_end);
    if (target[0] == '/') resolved.add("/");
    return 0;
  }
};

// A part that does not exist: what is missing is for the open to report, the rest of the name
// kept as it is.
OutputName missing_part(NameWalk& walk) {
  if (errno != ENOENT) return failure(errno);
  if (!walk.rest.empty() && !walk.resolved.add(walk.rest.substr(1))) return failure(ENAMETOOLONG);
  return a_file();
}

// A link met at the resolved part, whose folder ends at folder_end: nullopt to go on through
// it, or the end of the walk.
std::optional<OutputName> take_link(NameWalk& walk, std::size_t folder_end, const struct stat& link) {
  const bool at_end = walk.rest.find_first_not_of('/') == std::string_view::npos;
  const int fd = own_descriptor(std::string_view(walk.resolved.text, walk.resolved.length), link);
  if (fd >= 0 && at_end) return OutputName{0, NameLeadsTo::descriptor, fd};
  char folder[path_room] = ".";
  if (folder_end > 0) {
    std::memcpy(folder, walk.resolved.text, folder_end);
    folder[folder_end] = '\0';
  }
  if (!may_follow(folder, link)) return OutputName{0, NameLeadsTo::foreign_link, -1};
  if (++walk.links > max_links) return failure(ELOOP);
  if (const int error = walk.follow(folder_end); error != 0) return failure(error);
  return std::nullopt;
}

// One part: nullopt to go on, or the end of the walk.
std::optional<OutputName> take_part(NameWalk& walk, std::string_view part) {
  if (part == "..") return walk.resolved.up() ? std::nullopt : std::optional(failure(ENAMETOOLONG));
  const std::size_t folder_end = walk.resolved.length;
  if (!walk.resolved.add(part)) return failure(ENAMETOOLONG);
  struct stat st;
  if (system_calls.lstat_path(walk.resolved.text, &st) != 0) return missing_part(walk);
  if (!S_ISLNK(st.st_mode)) return std::nullopt;
  return take_link(walk, folder_end, st);
}

}  // namespace

OutputName resolve_output_name(const char* path, char* out, std::size_t size) noexcept {
  const std::size_t length = std::strlen(path);
  static NameWalk walk;  // no allocation, and 4 KiB off the stack
  walk = NameWalk{{out, size, 0}, {}, {}, 0};
  if (length >= sizeof walk.pending || size < 2) return failure(ENAMETOOLONG);
  std::memcpy(walk.pending, path, length);
  walk.rest = std::string_view(walk.pending, length);
  walk.resolved.cut(0);
  if (path[0] == '/') walk.resolved.add("/");
  for (std::string_view part = walk.next_part(); !part.empty(); part = walk.next_part())
    if (const std::optional<OutputName> end = take_part(walk, part)) return *end;
  if (walk.resolved.length == 0 && !walk.resolved.add(".")) return failure(ENAMETOOLONG);
  // "name/" asks for a folder: kept, so that the open tells the user.
  const bool folder_asked = length > 0 && path[length - 1] == '/';
  if (folder_asked && walk.resolved.length > 1 && !walk.resolved.add("")) return failure(ENAMETOOLONG);
  return a_file();
}

}  // namespace host

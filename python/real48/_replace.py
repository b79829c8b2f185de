# SPDX-License-Identifier: MIT
"""A file replaced whole, as the data tools replace their output file: written under a
temporary name beside it and renamed over it, so that on any error the old file stays as it
was. A symbolic link is followed and its target replaced (the link stays), but not a link that
another user may have planted in a sticky folder anyone may write; a file the user may not
write is not replaced, though its folder may allow it; a FIFO or a device is written in place;
the new file keeps the old one's permission bits and, where the user may give them, its owner
and group."""
import errno
import os
import stat
import tempfile

_LINKS_AT_MOST = 40  # as the kernel follows them


def _planted(link, link_status):
    folder = os.stat(os.path.dirname(link) or ".")
    shared = folder.st_mode & stat.S_ISVTX and folder.st_mode & stat.S_IWOTH
    return shared and link_status.st_uid not in (os.geteuid(), folder.st_uid)


def _target(path):
    """The name the file is reached by once the links of its last part are followed, and its
    status (None when there is no file yet)."""
    for _ in range(_LINKS_AT_MOST):
        try:
            status = os.lstat(path)
        except FileNotFoundError:
            return path, None
        if not stat.S_ISLNK(status.st_mode):
            return path, status
        if _planted(path, status):
            raise PermissionError(errno.EACCES,
                                  "symbolic link of another user in a sticky world-writable folder, not followed", path)
        path = os.path.join(os.path.dirname(path), os.readlink(path))
    raise OSError(errno.ELOOP, os.strerror(errno.ELOOP), path)


def replace_file(path, write):
    """Calls write(f) on a binary file whose bytes then replace the file at path."""
    target, status = _target(os.fspath(path))
    if status is not None and not stat.S_ISREG(status.st_mode):
        with open(target, "wb") as f:
            write(f)
        return
    if status is not None and not os.access(target, os.W_OK, effective_ids=True):
        raise PermissionError(errno.EACCES, os.strerror(errno.EACCES), target)
    if status is None:
        umask = os.umask(0)
        os.umask(umask)
        mode = 0o666 & ~umask
    else:
        mode = status.st_mode & 0o7777
    fd, temporary = tempfile.mkstemp(dir=os.path.dirname(target) or ".", prefix=".real48-")
    try:
        with os.fdopen(fd, "wb") as f:
            write(f)
            f.flush()
            os.fsync(f.fileno())
        if status is not None:
            _give_owner(temporary, status)
        os.chmod(temporary, mode)  # after the owner: a change of owner clears set-id bits
        os.replace(temporary, target)
    except BaseException:
        try:
            os.unlink(temporary)
        except FileNotFoundError:
            pass
        raise


def _give_owner(name, status):
    try:
        os.chown(name, status.st_uid, status.st_gid)
    except PermissionError:
        try:
            os.chown(name, -1, status.st_gid)  # a group of the user's own
        except PermissionError:
            pass

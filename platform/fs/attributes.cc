// The DOS attribute byte on the host.  Read-only is the owner write bit or
// bit 0 of the stored attribute (Samba keeps it only there), refused here
// since root's kernel would not.  The others live in user.DOSATTRIB in the
// form found; without it a file is an archive file, and where no user
// attributes are kept hidden and system read 0 and are set to nothing.

#include "platform/fs/attributes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/sys.h"
#include "platform/fs/files.h"
#include "platform/fs/paths.h"
#include "platform/fs/race_hooks.h"
#include "platform/fs/stored_attrib.h"

namespace attributes {
namespace {

using stored_attrib::kDosAttribName;
using stored_attrib::ModeIsReadOnly;

/// The DOS attributes in the low byte of a stored attribute word.
AttributeSet ByteOf(std::uint32_t word) {
  return AttributeSet::FromByte(
      static_cast<std::uint8_t>(word & stored_attrib::kDosByte));
}

/// Gives the open file the DOS attributes `attr`, in the form its value
/// has.
dos::Error WriteDosAttrib(int fd, AttributeSet attr) {
  return stored_attrib::WriteDosAttribByte(fd, attr.Byte());
}

}  // namespace

namespace host {

AttributeSet AttrOf(const std::string& path, const struct stat& st) {
  std::optional<std::uint32_t> stored = stored_attrib::StoredDosAttrib(path);
  if (S_ISDIR(st.st_mode)) {
    return kDirectory | (ByteOf(stored.value_or(0)) & (kHidden | kSystem));
  }
  AttributeSet attr =
      ByteOf(stored.value_or(kArchive.Byte())) & kFileAttributes;
  if (ModeIsReadOnly(st)) attr = attr | kReadOnly;
  return attr;
}

namespace {

ssize_t ListXattrs(const XattrFile& f, char* names, std::size_t size) {
  return f.fd >= 0 ? flistxattr(f.fd, names, size)
                   : llistxattr(f.path.c_str(), names, size);
}

ssize_t GetXattr(const XattrFile& f, const char* name, void* value,
                 std::size_t size) {
  return f.fd >= 0 ? fgetxattr(f.fd, name, value, size)
                   : lgetxattr(f.path.c_str(), name, value, size);
}

void SetXattr(const XattrFile& f, const char* name, const void* value,
              std::size_t size) {
  // Best effort: an attribute the target refuses is left out.
  int r = f.fd >= 0 ? fsetxattr(f.fd, name, value, size, 0)
                    : lsetxattr(f.path.c_str(), name, value, size, 0);
  (void)r;
}

}  // namespace

void CopyUserXattrs(const XattrFile& from, const XattrFile& to,
                    bool with_dos_attrib) {
  ssize_t size = ListXattrs(from, nullptr, 0);
  if (size <= 0) return;
  std::vector<char> names(static_cast<std::size_t>(size));
  size = ListXattrs(from, names.data(), names.size());
  if (size <= 0) return;
  for (std::size_t at = 0; at < static_cast<std::size_t>(size);) {
    const char* name = names.data() + at;
    at += std::strlen(name) + 1;
    if (std::strncmp(name, "user.", 5) != 0) continue;
    if (!with_dos_attrib && std::strcmp(name, kDosAttribName) == 0) continue;
    ssize_t length = GetXattr(from, name, nullptr, 0);
    if (length < 0) continue;
    std::vector<char> value(static_cast<std::size_t>(length));
    length = GetXattr(from, name, value.data(), value.size());
    if (length < 0) continue;
    SetXattr(to, name, value.data(), static_cast<std::size_t>(length));
  }
}

}  // namespace host

dos::Error GetAttr(std::string_view name, AttributeSet& attr) {
  attr = {};
  paths::HostPath host = paths::ResolvePath(name);
  if (host.error != dos::kOk) return host.error;
  struct stat st;
  if (stat(host.path.c_str(), &st) != 0) return dos::FromErrno(errno);
  attr = host::AttrOf(host.path, st);
  return dos::kOk;
}

namespace {

// The change on the regular file opened as `fd`, whose entry is `st`.
dos::Error ChangeFileAttr(int fd, const struct stat& st, AttributeSet attr,
                          bool unless_read_only) {
  // Looked at on the file opened, so that no change of it between a look
  // and the change makes it writable.
  if (unless_read_only && stored_attrib::IsReadOnly(fd, st)) {
    return dos::kAccessDenied;
  }
  bool read_only = attr.Has(kReadOnly);
  AttributeSet stored = attr & kFileAttributes;
  // User attributes need write permission for anyone but root: write them
  // while the file is still writable.
  if (read_only) {
    if (dos::Error e = WriteDosAttrib(fd, stored); e != dos::kOk) {
      return e;
    }
    if (!ModeIsReadOnly(st) && fchmod(fd, st.st_mode & 07555) != 0) {
      return dos::FromErrno(errno);
    }
    return dos::kOk;
  }
  if (ModeIsReadOnly(st) && fchmod(fd, (st.st_mode & 07777) | S_IWUSR) != 0) {
    return dos::FromErrno(errno);
  }
  return WriteDosAttrib(fd, stored);
}

dos::Error ChangeAttr(std::string_view name, AttributeSet attr,
                      bool unless_read_only) {
  paths::HostPath host = paths::ResolvePath(name);
  if (host.error != dos::kOk) return host.error;
  // Everything is done on the file opened, never again by its name: what
  // was checked is what changes.  A link is followed only within the
  // directory and to a file of the link's owner, and a file with a second
  // name elsewhere is not changed.
  int fd = -1;
  struct stat st;
  const files::host::OpenRules rules{.links = files::Links::kSameDirectory,
                                     .single_link = true,
                                     .directories = true};
  if (dos::Error e = files::host::OpenEntry(host.path, O_RDONLY, rules, fd, st);
      e != dos::kOk) {
    return e;
  }
  struct Closer {
    int fd;
    ~Closer() { sys::CloseFd(fd); }
  } closer{fd};
  race_hooks::Reach(race_hooks::Point::kAttributesChanging);
  bool is_dir = S_ISDIR(st.st_mode);
  if (attr.Has(kVolumeId) || (attr.Has(kDirectory) && !is_dir)) {
    return dos::kAccessDenied;
  }
  if (is_dir) {
    return WriteDosAttrib(fd, kDirectory | (attr & (kHidden | kSystem)));
  }
  return ChangeFileAttr(fd, st, attr, unless_read_only);
}

}  // namespace

dos::Error SetAttr(std::string_view name, AttributeSet attr) {
  return ChangeAttr(name, attr, /*unless_read_only=*/false);
}

dos::Error SetAttrUnlessReadOnly(std::string_view name, AttributeSet attr) {
  return ChangeAttr(name, attr, /*unless_read_only=*/true);
}

}  // namespace attributes

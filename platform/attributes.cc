// The DOS attribute byte on the host.
//
// Read-only is the owner write bit or bit 0 of the stored DOS attribute
// (Samba keeps it only there); the platform refuses writes to such a file
// itself, since as root the kernel would not.  Hidden, system and archive
// live in the extended attribute user.DOSATTRIB, as the text Wine and
// dosemu write or as Samba's binary record (dos_attrib.h), and a change
// keeps the form found.  A file without it is an archive file; where the
// file system keeps no user attributes, hidden and system read as 0 and
// setting them is a quiet no-op.

#include "platform/attributes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos_attrib.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/race_hooks.h"

namespace attributes {
namespace {

using host::kDosAttribName;
/// The bits of the stored word that the DOS attribute byte stands for; the
/// Windows-only ones above it are kept.
constexpr std::uint32_t kDosByte = 0xFF;

/// The raw value through `get` (getxattr or fgetxattr with the name bound);
/// unset when there is none or it cannot be read.
template <typename Get>
std::optional<std::string> ReadValue(Get get) {
  // Samba's records are 24 to 65 bytes; a longer value is read in full, so
  // it is judged whole rather than cut.
  std::string value(256, '\0');
  ssize_t n = get(value.data(), value.size());
  if (n < 0 && errno == ERANGE) {
    ssize_t need = get(nullptr, 0);
    if (need <= 0) return std::nullopt;
    value.resize(static_cast<std::size_t>(need));
    n = get(value.data(), value.size());
  }
  if (n < 0) return std::nullopt;
  value.resize(static_cast<std::size_t>(n));
  return value;
}

std::optional<std::string> ReadDosAttribValue(const std::string& path) {
  return ReadValue([&](void* buffer, std::size_t size) {
    return getxattr(path.c_str(), kDosAttribName, buffer, size);
  });
}

std::optional<std::string> ReadDosAttribValue(int fd) {
  return ReadValue([&](void* buffer, std::size_t size) {
    return fgetxattr(fd, kDosAttribName, buffer, size);
  });
}

std::optional<std::uint32_t> WordOf(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  std::optional<dos_attrib::DosAttrib> parsed =
      dos_attrib::ParseDosAttrib(*value);
  if (!parsed) return std::nullopt;
  return parsed->word;
}

bool NoUserXattrs(int err) { return err == ENOTSUP || err == EOPNOTSUPP; }

/// Gives the open file the DOS attributes `attr`, in the form its value
/// has.
dos::Error WriteDosAttrib(int fd, AttributeSet attr) {
  std::optional<std::string> old = ReadDosAttribValue(fd);
  std::uint32_t word = (WordOf(old).value_or(0) & ~kDosByte) | attr.Byte();
  std::string value = dos_attrib::WithDosAttribWord(old.value_or(""), word);
  if (old == value) return dos::kOk;
  if (fsetxattr(fd, kDosAttribName, value.data(), value.size(), 0) != 0 &&
      !NoUserXattrs(errno)) {
    return dos::FromErrno(errno);
  }
  return dos::kOk;
}

bool ModeIsReadOnly(const struct stat& st) {
  return (st.st_mode & S_IWUSR) == 0;
}

/// The DOS attributes in the low byte of a stored attribute word.
AttributeSet ByteOf(std::uint32_t word) {
  return AttributeSet::FromByte(static_cast<std::uint8_t>(word & kDosByte));
}

bool WordIsReadOnly(std::optional<std::uint32_t> word) {
  return word && (*word & kReadOnly.Byte()) != 0;
}

}  // namespace

namespace host {

std::optional<std::uint32_t> StoredDosAttrib(const std::string& path) {
  return WordOf(ReadDosAttribValue(path));
}

std::optional<std::uint32_t> StoredDosAttrib(int fd) {
  return WordOf(ReadDosAttribValue(fd));
}

bool IsReadOnly(const std::string& path, const struct stat& st) {
  return ModeIsReadOnly(st) || WordIsReadOnly(StoredDosAttrib(path));
}

bool IsReadOnly(int fd, const struct stat& st) {
  return ModeIsReadOnly(st) || WordIsReadOnly(StoredDosAttrib(fd));
}

AttributeSet AttrOf(const std::string& path, const struct stat& st) {
  std::optional<std::uint32_t> stored = StoredDosAttrib(path);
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

dos::Error SetAttr(std::string_view name, AttributeSet attr) {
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
    ~Closer() { close(fd); }
  } closer{fd};
  race_hooks::Reach(race_hooks::Point::kAttributesChanging);
  bool is_dir = S_ISDIR(st.st_mode);
  if (attr.Has(kVolumeId) || (attr.Has(kDirectory) && !is_dir)) {
    return dos::kAccessDenied;
  }
  if (is_dir) {
    return WriteDosAttrib(fd, kDirectory | (attr & (kHidden | kSystem)));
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

}  // namespace attributes

// The DOS attribute word in user.DOSATTRIB on the host.  It is kept as the
// text Wine and dosemu write or as Samba's binary record (dos_attrib.h),
// and a change keeps the form found.

#include "platform/fs/stored_attrib.h"

#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <optional>
#include <string>

#include "platform/fs/dos_attrib.h"

namespace stored_attrib {
namespace {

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

/// The read-only bit of the DOS attribute byte.
constexpr std::uint32_t kReadOnlyBit = 0x01;

bool WordIsReadOnly(std::optional<std::uint32_t> word) {
  return word && (*word & kReadOnlyBit) != 0;
}

}  // namespace

std::optional<std::uint32_t> StoredDosAttrib(const std::string& path) {
  return WordOf(ReadDosAttribValue(path));
}

std::optional<std::uint32_t> StoredDosAttrib(int fd) {
  return WordOf(ReadDosAttribValue(fd));
}

dos::Error WriteDosAttribByte(int fd, std::uint8_t byte) {
  std::optional<std::string> old = ReadDosAttribValue(fd);
  std::uint32_t word = (WordOf(old).value_or(0) & ~kDosByte) | byte;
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

bool IsReadOnly(const std::string& path, const struct stat& st) {
  return ModeIsReadOnly(st) || WordIsReadOnly(StoredDosAttrib(path));
}

bool IsReadOnly(int fd, const struct stat& st) {
  return ModeIsReadOnly(st) || WordIsReadOnly(StoredDosAttrib(fd));
}

}  // namespace stored_attrib

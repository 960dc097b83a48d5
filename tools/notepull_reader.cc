// notepull-reader FORMAT NAME reads the archive handed as descriptor 3 (of
// FORMAT only, with libarchive) and writes its FILE_ID.DIZ's bytes into the
// reply file, descriptor 4 (platform/proc/reply.h); NAME is only shown.  Its
// lines show in the archiver window; its exit code is PKUNZIP's.  Started
// as the archivers are, it confines itself further before it reads a byte.

// libarchive's handle is `struct archive` of the global namespace, where
// the archive layer's namespace stands: its declarations are read into a
// namespace of their own (still C linkage, the same functions), after the C
// headers they include.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

namespace la {
#include <archive.h>
#include <archive_entry.h>
}  // namespace la

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "archive/library_formats.h"
#include "archive/member_index.h"
#include "platform/proc/exec.h"
#include "platform/proc/reply.h"

namespace {

// The leak check of a sanitizer build opens files of /proc at the end.
#if defined(__SANITIZE_ADDRESS__)
constexpr unsigned kSanitizerFiles = 8;
#else
constexpr unsigned kSanitizerFiles = 0;
#endif

// The archive's own bytes in the text shown: printable ASCII, anything
// else as '?'.
std::string Printable(std::string_view text) {
  std::string shown;
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    shown += u >= 0x20 && u < 0x7F ? c : '?';
  }
  return shown;
}

void Say(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
}

// Each format with only its own container and compression.
void Support(la::archive* a, archive::LibraryFormat format) {
  switch (format) {
    case archive::LibraryFormat::kLzh:
      la::archive_read_support_format_lha(a);
      break;
    case archive::LibraryFormat::kRar:
      la::archive_read_support_format_rar(a);
      la::archive_read_support_format_rar5(a);
      break;
    case archive::LibraryFormat::kSevenZ:
      la::archive_read_support_format_7zip(a);
      break;
    case archive::LibraryFormat::kCab:
      la::archive_read_support_format_cab(a);
      break;
    case archive::LibraryFormat::kTar:
      la::archive_read_support_format_tar(a);
      break;
    case archive::LibraryFormat::kTarGz:
      la::archive_read_support_format_tar(a);
      la::archive_read_support_filter_gzip(a);
      break;
    case archive::LibraryFormat::kTarBz2:
      la::archive_read_support_format_tar(a);
      la::archive_read_support_filter_bzip2(a);
      break;
    case archive::LibraryFormat::kTarXz:
      la::archive_read_support_format_tar(a);
      la::archive_read_support_filter_xz(a);
      break;
  }
}

// libarchive's word on what went wrong, as shown.
std::string ErrorOf(la::archive* a) {
  const char* text = la::archive_error_string(a);
  return Printable(text != nullptr ? text : "unknown error");
}

bool EncryptedRar5(const std::string& name) {
  const archive::Rar5Encryption found =
      archive::ScanRar5Encryption(reply::ReadHanded);
  return found.headers || std::find(found.files.begin(), found.files.end(),
                                    name) != found.files.end();
}

// A failure of the archive as a whole: encrypted headers or members, no
// memory, otherwise a damaged archive (or none of the format).  `opened`:
// its format was recognised (libarchive asks the format what it saw of
// encryption, and there is none before).
std::uint8_t ArchiveFailure(la::archive* a, archive::LibraryFormat format,
                            bool opened) {
  Say("  " + ErrorOf(a));
  if (opened && la::archive_read_has_encrypted_entries(a) > 0) {
    return archive::kReaderUnknownMethod;
  }
  // RAR 5's encrypted headers are "not supported" to libarchive.
  if (format == archive::LibraryFormat::kRar && EncryptedRar5({})) {
    return archive::kReaderUnknownMethod;
  }
  if (la::archive_errno(a) == ENOMEM) return archive::kReaderNoMemory;
  return archive::kReaderDamaged;
}

// The member taken so far and how its reading went.
struct Member {
  std::string name;  // as stored
  std::string bytes;
  std::uint8_t status = archive::kReaderDescribed;
  std::string problem;  // shown when status is not kReaderDescribed
};

bool IsRegularFile(la::archive_entry* entry) {
  // A tar hard link is a regular file's entry naming another.
  return la::archive_entry_filetype(entry) == AE_IFREG &&
         la::archive_entry_hardlink(entry) == nullptr;
}

// Reads the entry's data into `member`, at most one byte over the bound.
// False when the archive can be read no further.
bool ReadMember(la::archive* a, la::archive_entry* entry, Member& member) {
  if (la::archive_entry_is_data_encrypted(entry)) {
    member.status = archive::kReaderUnknownMethod;
    member.problem = "is encrypted";
    return true;
  }
  // Its own header puts it over the bound: not read at all.
  if (la::archive_entry_size_is_set(entry) &&
      static_cast<std::uint64_t>(la::archive_entry_size(entry)) >
          archive::kMaxDizBytes) {
    member.status = archive::kReaderDamaged;
    member.problem = "is larger than a description may be";
    return true;
  }
  char block[16 * 1024];
  for (;;) {
    const la::la_ssize_t n = la::archive_read_data(a, block, sizeof block);
    if (n == 0) return true;
    if (n < 0) {
      if (n == ARCHIVE_FATAL) return false;
      member.status = archive::kReaderUnknownMethod;
      member.problem = "cannot be read: " + ErrorOf(a);
      return true;
    }
    member.bytes.append(block, static_cast<std::size_t>(n));
    if (member.bytes.size() > archive::kMaxDizBytes) {
      member.status = archive::kReaderDamaged;
      member.problem = "is larger than its header says";
      member.bytes.clear();
      return true;
    }
  }
}

std::uint8_t Read(la::archive* a, archive::LibraryFormat format,
                  std::string_view name) {
  if (la::archive_read_open_fd(a, exec::kPassedFd, 64 * 1024) < ARCHIVE_WARN) {
    return ArchiveFailure(a, format, false);
  }
  archive::DizChoice choice;
  Member member;
  for (;;) {
    la::archive_entry* entry = nullptr;
    const int got = la::archive_read_next_header(a, &entry);
    if (got == ARCHIVE_EOF) break;
    if (got < ARCHIVE_WARN) return ArchiveFailure(a, format, true);
    const char* path = la::archive_entry_pathname(entry);
    if (path == nullptr) path = la::archive_entry_pathname_utf8(entry);
    if (path == nullptr || !choice.Offer(path, IsRegularFile(entry))) continue;
    member = Member{.name = path};
    if (!ReadMember(a, entry, member)) return ArchiveFailure(a, format, true);
  }
  if (!choice.Found()) {
    Say("  No FILE_ID.DIZ in " + Printable(name));
    return archive::kReaderNoMember;
  }
  if (member.status != archive::kReaderDescribed) {
    Say("  " + Printable(member.name) + " " + member.problem);
    return member.status;
  }
  // libarchive hands out an encrypted RAR 5 file's bytes as its data.
  if (la::archive_format(a) == ARCHIVE_FORMAT_RAR_V5 &&
      EncryptedRar5(member.name)) {
    Say("  " + Printable(member.name) + " is encrypted");
    return archive::kReaderUnknownMethod;
  }
  Say("  reading: " + Printable(member.name));
  if (!reply::SendReply(member.bytes)) {
    Say("  cannot hand the member back");
    return archive::kReaderNoMemory;
  }
  return archive::kReaderDescribed;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<archive::LibraryFormat> format;
  if (argc >= 3) format = archive::FormatOfWord(argv[1]);
  if (!format) {
    std::fputs(
        "usage: notepull-reader lzh|rar|7z|cab|tar|tar.gz|tar.bz2|tar.xz NAME\n"
        "  reads the archive of descriptor 3; FILE_ID.DIZ to descriptor 4\n",
        stderr);
    return 2;
  }
  // The name as the batch split it at blanks.
  std::string name = argv[2];
  for (int i = 3; i < argc; ++i) name += std::string(" ") + argv[i];
  Say("Archive:  " + Printable(name));
  la::archive* a = la::archive_read_new();
  if (a == nullptr) return archive::kReaderNoMemory;
  Support(a, *format);
  std::uint8_t code = archive::kReaderNoMemory;
  if (reply::LimitToReply(archive::kMaxDizBytes, kSanitizerFiles)) {
    code = Read(a, *format, name);
  } else {
    Say("  cannot set its limits");
  }
  la::archive_read_free(a);
  std::fflush(stdout);
  return code;
}

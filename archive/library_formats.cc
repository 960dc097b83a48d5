#include "archive/library_formats.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "platform/core/dos_text.h"

namespace archive {

namespace {

struct FormatName {
  std::string_view ending;  // upper case, from its full stop
  LibraryFormat format;
};
// Longest endings first, so that .TAR.GZ is not taken for something
// ending in .GZ.
constexpr FormatName kEndings[] = {
    {".TAR.BZ2", LibraryFormat::kTarBz2}, {".TAR.GZ", LibraryFormat::kTarGz},
    {".TAR.XZ", LibraryFormat::kTarXz},   {".TBZ2", LibraryFormat::kTarBz2},
    {".LZH", LibraryFormat::kLzh},        {".LHA", LibraryFormat::kLzh},
    {".RAR", LibraryFormat::kRar},        {".CAB", LibraryFormat::kCab},
    {".TAR", LibraryFormat::kTar},        {".TGZ", LibraryFormat::kTarGz},
    {".TBZ", LibraryFormat::kTarBz2},     {".TXZ", LibraryFormat::kTarXz},
    {".7Z", LibraryFormat::kSevenZ},
};

struct FormatWordOf {
  LibraryFormat format;
  std::string_view word;
};
constexpr FormatWordOf kWords[] = {
    {LibraryFormat::kLzh, "lzh"},        {LibraryFormat::kRar, "rar"},
    {LibraryFormat::kSevenZ, "7z"},      {LibraryFormat::kCab, "cab"},
    {LibraryFormat::kTar, "tar"},        {LibraryFormat::kTarGz, "tar.gz"},
    {LibraryFormat::kTarBz2, "tar.bz2"}, {LibraryFormat::kTarXz, "tar.xz"},
};

constexpr std::string_view kDiz = "FILE_ID.DIZ";

bool SameAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (dos_text::UpCaseAscii(a[i]) != dos_text::UpCaseAscii(b[i])) {
      return false;
    }
  }
  return true;
}

bool EndsWithAscii(std::string_view name, std::string_view ending) {
  return name.size() > ending.size() &&
         SameAscii(name.substr(name.size() - ending.size()), ending);
}

// The path without its leading "./" parts: tar's "./FILE_ID.DIZ" is at the
// top.
std::string_view WithoutCurrentDir(std::string_view path) {
  while (path.size() >= 2 && path[0] == '.' && path[1] == '/') {
    path.remove_prefix(2);
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  }
  return path;
}

}  // namespace

std::optional<LibraryFormat> LibraryFormatOf(std::string_view name) {
  for (const FormatName& f : kEndings) {
    if (EndsWithAscii(name, f.ending)) return f.format;
  }
  return std::nullopt;
}

std::string_view FormatWord(LibraryFormat format) {
  for (const FormatWordOf& w : kWords) {
    if (w.format == format) return w.word;
  }
  return {};
}

std::optional<LibraryFormat> FormatOfWord(std::string_view word) {
  for (const FormatWordOf& w : kWords) {
    if (w.word == word) return w.format;
  }
  return std::nullopt;
}

std::string ReaderTail(LibraryFormat format, std::string_view name) {
  return std::string(FormatWord(format)) + " " + std::string(name);
}

bool DizChoice::Offer(std::string_view path, bool regular_file) {
  if (!regular_file) return false;
  const std::string_view name = WithoutCurrentDir(path);
  // A member in a folder does not count; neither does one whose name
  // holds DOS's separator.
  if (!SameAscii(name, kDiz)) return false;
  bool take = !found_;
  if (found_) {
    if (name == best_) {
      take = true;  // of one name, the last
    } else if (best_ == kDiz) {
      take = false;  // the exact spelling first
    } else {
      take = name == kDiz || name < std::string_view(best_);
    }
  }
  if (take) {
    found_ = true;
    best_ = std::string(name);
  }
  return take;
}

namespace {

constexpr std::string_view kRar5Signature{"Rar!\x1A\x07\x01\x00", 8};
// Where a self-extracting archive's stub may put the signature.
constexpr std::size_t kRar5SignatureSearch = 1 << 20;
// RAR 5 limits a header to 2 MiB.
constexpr std::uint64_t kRar5MaxHeader = 2 << 20;
constexpr std::uint64_t kRar5FileHeader = 2;
constexpr std::uint64_t kRar5CryptHeader = 4;
constexpr std::uint64_t kRar5EndHeader = 5;
constexpr std::uint64_t kRar5ExtraArea = 0x0001;
constexpr std::uint64_t kRar5DataArea = 0x0002;
constexpr std::uint64_t kRar5FileHasTime = 0x0002;
constexpr std::uint64_t kRar5FileHasCrc = 0x0004;
constexpr std::uint64_t kRar5CryptRecord = 0x01;

// RAR 5's variable-length integer: 7 bits a byte, lowest first, the high
// bit set on all but the last.  False when `at` runs past `text`.
bool Vint(std::string_view text, std::size_t& at, std::uint64_t& value) {
  value = 0;
  for (int shift = 0; shift < 64 && at < text.size(); shift += 7) {
    const auto byte = static_cast<unsigned char>(text[at++]);
    value |= std::uint64_t{byte & 0x7Fu} << shift;
    if ((byte & 0x80) == 0) return true;
  }
  return false;
}

// The file header's name and whether its extra area holds an encryption
// record; false when it cannot be read.
bool ReadFileHeader(std::string_view head, std::size_t at,
                    std::uint64_t extra_size, std::string& name,
                    bool& encrypted) {
  std::uint64_t file_flags = 0, unpacked = 0, attributes = 0, compression = 0,
                host = 0, name_size = 0;
  if (!Vint(head, at, file_flags) || !Vint(head, at, unpacked) ||
      !Vint(head, at, attributes)) {
    return false;
  }
  if (file_flags & kRar5FileHasTime) at += 4;
  if (file_flags & kRar5FileHasCrc) at += 4;
  if (!Vint(head, at, compression) || !Vint(head, at, host) ||
      !Vint(head, at, name_size) || at > head.size() ||
      name_size > head.size() - at) {
    return false;
  }
  name = std::string(head.substr(at, name_size));
  encrypted = false;
  if (extra_size > head.size()) return false;
  std::size_t extra = head.size() - extra_size;
  while (extra < head.size()) {
    std::uint64_t record_size = 0, type = 0;
    if (!Vint(head, extra, record_size)) return false;
    const std::size_t record_end = extra + record_size;
    if (record_size == 0 || record_size > head.size() - extra ||
        !Vint(head, extra, type)) {
      return false;
    }
    if (type == kRar5CryptRecord) encrypted = true;
    extra = record_end;
  }
  return true;
}

// Where the signature is: at the start, as RAR writes it; otherwise after
// a stub.  False when there is none.
bool FindRar5Signature(const ReadAt& read_at, std::size_t& signature) {
  std::string bytes;
  if (!read_at(0, kRar5Signature.size(), bytes)) return false;
  signature = 0;
  if (bytes == kRar5Signature) return true;
  if (!read_at(0, kRar5SignatureSearch, bytes)) return false;
  signature = bytes.find(kRar5Signature);
  return signature != std::string::npos;
}

}  // namespace

Rar5Encryption ScanRar5Encryption(const ReadAt& read_at) {
  Rar5Encryption found;
  std::size_t signature = 0;
  if (!FindRar5Signature(read_at, signature)) return found;
  std::uint64_t at = signature + kRar5Signature.size();
  for (;;) {
    // The CRC, then the header's size, then the header.
    std::string lead;
    if (!read_at(at, 4 + 10, lead)) break;
    std::size_t pos = 4;
    std::uint64_t size = 0;
    if (!Vint(lead, pos, size) || size == 0 || size > kRar5MaxHeader) break;
    std::string head;
    if (!read_at(at + pos, static_cast<std::size_t>(size), head) ||
        head.size() != size) {
      break;
    }
    std::size_t h = 0;
    std::uint64_t type = 0, flags = 0, extra_size = 0, data_size = 0;
    if (!Vint(head, h, type) || !Vint(head, h, flags)) break;
    if ((flags & kRar5ExtraArea) && !Vint(head, h, extra_size)) break;
    if ((flags & kRar5DataArea) && !Vint(head, h, data_size)) break;
    if (type == kRar5CryptHeader) {
      found.headers = true;
      break;
    }
    if (type == kRar5EndHeader) break;
    if (type == kRar5FileHeader) {
      std::string name;
      bool encrypted = false;
      if (!ReadFileHeader(head, h, extra_size, name, encrypted)) break;
      if (encrypted) found.files.push_back(std::move(name));
    }
    const std::uint64_t next = at + pos + size + data_size;
    if (next <= at) break;  // a size that wraps
    at = next;
  }
  return found;
}

}  // namespace archive

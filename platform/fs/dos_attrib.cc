#include "platform/fs/dos_attrib.h"

#include <cstdio>

namespace dos_attrib {
namespace {

// The DosInfo records of the versions Samba reads, as NDR lays them out.
// Every field is aligned to 4 (NTTIME and the 64-bit sizes travel as two
// 32-bit halves), so the structs have no padding of their own and their
// sizes and offsets are those of the record.
struct DosInfo1 {
  std::uint32_t attrib;
  std::uint32_t ea_size;
  std::uint32_t size[2];
  std::uint32_t alloc_size[2];
  std::uint32_t create_time[2];
  std::uint32_t change_time[2];
};
/// Followed by the file's name, UTF-8 and NUL-ended.
struct DosInfo2 {
  std::uint32_t flags;
  std::uint32_t attrib;
  std::uint32_t ea_size;
  std::uint32_t size[2];
  std::uint32_t alloc_size[2];
  std::uint32_t create_time[2];
  std::uint32_t change_time[2];
  std::uint32_t write_time[2];
};
struct DosInfo3 {
  std::uint32_t valid_flags;
  std::uint32_t attrib;
  std::uint32_t ea_size;
  std::uint32_t size[2];
  std::uint32_t alloc_size[2];
  std::uint32_t create_time[2];
  std::uint32_t change_time[2];
};
struct DosInfo4 {
  std::uint32_t valid_flags;
  std::uint32_t attrib;
  std::uint32_t itime[2];
  std::uint32_t create_time[2];
};
/// What Samba 4.11 and later write.
struct DosInfo5 {
  std::uint32_t valid_flags;
  std::uint32_t attrib;
  std::uint32_t create_time[2];
};
static_assert(sizeof(DosInfo1) == 40 && offsetof(DosInfo1, attrib) == 0);
static_assert(sizeof(DosInfo2) == 52 && offsetof(DosInfo2, attrib) == 4);
static_assert(sizeof(DosInfo3) == 44 && offsetof(DosInfo3, attrib) == 4);
static_assert(sizeof(DosInfo4) == 24 && offsetof(DosInfo4, attrib) == 4);
static_assert(sizeof(DosInfo5) == 16 && offsetof(DosInfo5, attrib) == 4);

struct DosInfoLayout {
  std::uint16_t version;
  std::size_t size;       // its fixed fields
  std::size_t attrib_at;  // the attribute word's offset in it
  bool named;             // a NUL-ended name follows the fixed fields
};
constexpr DosInfoLayout kDosInfoLayouts[] = {
    {1, sizeof(DosInfo1), offsetof(DosInfo1, attrib), false},
    {2, sizeof(DosInfo2), offsetof(DosInfo2, attrib), true},
    {3, sizeof(DosInfo3), offsetof(DosInfo3, attrib), false},
    {4, sizeof(DosInfo4), offsetof(DosInfo4, attrib), false},
    {5, sizeof(DosInfo5), offsetof(DosInfo5, attrib), false},
};

const DosInfoLayout* LayoutOf(std::uint16_t version) {
  for (const DosInfoLayout& layout : kDosInfoLayouts) {
    if (layout.version == version) return &layout;
  }
  return nullptr;
}

/// NDR aligns each number to its size, counted from the value's start.
std::size_t Align(std::size_t at, std::size_t to) {
  return (at + to - 1) / to * to;
}

std::uint16_t Le16(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    static_cast<unsigned char>(bytes[at + 1])
                                        << 8);
}

std::uint32_t Le32(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 4; i-- > 0;) {
    value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  }
  return value;
}

void PutLe32(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) {
    bytes[at + i] = static_cast<char>(value >> (8 * i) & 0xFF);
  }
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

/// "0x" and 1 to 8 hexadecimal digits, nothing else.
std::optional<std::uint32_t> ParseText(std::string_view text) {
  if (text.size() < 3 || text.size() > 10 || text[0] != '0' ||
      (text[1] != 'x' && text[1] != 'X')) {
    return std::nullopt;
  }
  std::uint32_t word = 0;
  for (char c : text.substr(2)) {
    int digit = HexDigit(c);
    if (digit < 0) return std::nullopt;
    word = word << 4 | static_cast<std::uint32_t>(digit);
  }
  return word;
}

/// Where the parts of a binary record lie.
struct Record {
  std::size_t text_size;   // the text in front, without its NUL
  std::size_t version_at;  // the version and the union's switch
  std::size_t info_at;     // the DosInfo record
  const DosInfoLayout* info;
};

/// The record in `value`, whose first NUL is at `nul` with more bytes
/// after it; unset when it is malformed.  Bytes after the DosInfo are
/// allowed, as Samba allows them.
std::optional<Record> LocateRecord(std::string_view value, std::size_t nul) {
  if (nul > 0 && !ParseText(value.substr(0, nul))) return std::nullopt;
  Record record{.text_size = nul, .version_at = Align(nul + 1, 2)};
  if (record.version_at + 4 > value.size()) return std::nullopt;
  std::uint16_t version = Le16(value, record.version_at);
  // The union's switch repeats the version; Samba refuses a record where
  // the two differ.
  if (Le16(value, record.version_at + 2) != version) return std::nullopt;
  record.info = LayoutOf(version);
  if (record.info == nullptr) return std::nullopt;
  record.info_at = Align(record.version_at + 4, 4);
  std::size_t fixed_end = record.info_at + record.info->size;
  if (fixed_end > value.size()) return std::nullopt;
  if (record.info->named &&
      value.find('\0', fixed_end) == std::string_view::npos) {
    return std::nullopt;
  }
  return record;
}

/// No NUL, or one NUL at the end: the text form, as Samba tells them
/// apart.
bool IsTextForm(std::string_view value) {
  std::size_t nul = value.find('\0');
  return nul == std::string_view::npos || nul + 1 == value.size();
}

}  // namespace

std::optional<DosAttrib> ParseDosAttrib(std::string_view value) {
  if (IsTextForm(value)) {
    std::optional<std::uint32_t> word =
        ParseText(value.substr(0, value.find('\0')));
    if (!word) return std::nullopt;
    return DosAttrib{DosAttrib::Form::kText, *word};
  }
  std::optional<Record> record = LocateRecord(value, value.find('\0'));
  if (!record) return std::nullopt;
  return DosAttrib{DosAttrib::Form::kRecord,
                   Le32(value, record->info_at + record->info->attrib_at)};
}

std::string WithDosAttribWord(std::string_view value, std::uint32_t word) {
  if (IsTextForm(value)) return DosAttribText(word);
  std::optional<Record> record = LocateRecord(value, value.find('\0'));
  if (!record) return DosAttribText(word);
  std::string text = record->text_size == 0 ? "" : DosAttribText(word);
  std::string out;
  std::size_t info_at = record->info_at;
  if (text.size() == record->text_size) {
    out.assign(value);
    out.replace(0, text.size(), text);
  } else {
    // A text of another length moves what follows it: laid out anew, as
    // Samba's encoder writes it (zero padding), the DosInfo bytes kept.
    out = text;
    out.push_back('\0');
    out.resize(Align(out.size(), 2), '\0');
    out.append(value.substr(record->version_at, 4));
    out.resize(Align(out.size(), 4), '\0');
    info_at = out.size();
    out.append(value.substr(record->info_at));
  }
  PutLe32(out, info_at + record->info->attrib_at, word);
  return out;
}

std::string DosAttribText(std::uint32_t word) {
  char text[16];
  int n = std::snprintf(text, sizeof text, "0x%x", unsigned{word});
  return std::string(text, static_cast<std::size_t>(n));
}

}  // namespace dos_attrib

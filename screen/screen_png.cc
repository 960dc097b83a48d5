#include "screen/screen_png.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string_view>

#include "screen/font.h"

namespace screen {

namespace {

constexpr int kCellWidth = 8;
constexpr int kCellHeight = 16;
constexpr int kImageWidth = bios::kColumns * kCellWidth;  // 640
constexpr int kImageHeight = bios::kRows * kCellHeight;   // 400
constexpr int kRowBytes = 1 + kImageWidth / 2;  // filter byte, 4-bit pixels

// The 16 colours of the PC text attribute, as a VGA shows them.
constexpr std::array<std::uint32_t, 16> kPalette = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
    0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
    0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

constexpr std::array<std::uint32_t, 256> MakeCrcTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}
constexpr std::array<std::uint32_t, 256> kCrcTable = MakeCrcTable();

std::uint32_t Adler32(std::string_view bytes) {
  std::uint32_t a = 1, b = 0;
  for (char ch : bytes) {
    a = (a + static_cast<std::uint8_t>(ch)) % 65521;
    b = (b + a) % 65521;
  }
  return (b << 16) | a;
}

void PutBig32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    out.push_back(static_cast<char>((v >> shift) & 0xFF));
  }
}

void PutChunk(std::string& out, std::string_view type, std::string_view data) {
  PutBig32(out, static_cast<std::uint32_t>(data.size()));
  std::string body(type);
  body.append(data);
  out.append(body);
  PutBig32(out, Crc32(body));
}

// A zlib stream of stored (uncompressed) deflate blocks.
std::string ZlibStored(std::string_view raw) {
  constexpr std::size_t kMaxBlock = 65535;
  std::string out = {0x78, 0x01};
  std::size_t at = 0;
  do {
    const std::size_t n = std::min(kMaxBlock, raw.size() - at);
    const bool last = at + n == raw.size();
    out.push_back(last ? 1 : 0);
    const auto len = static_cast<std::uint16_t>(n);
    const auto nlen = static_cast<std::uint16_t>(~len);
    out.push_back(static_cast<char>(len & 0xFF));
    out.push_back(static_cast<char>(len >> 8));
    out.push_back(static_cast<char>(nlen & 0xFF));
    out.push_back(static_cast<char>(nlen >> 8));
    out.append(raw.substr(at, n));
    at += n;
  } while (at < raw.size());
  PutBig32(out, Adler32(raw));
  return out;
}

// The image rows, each a filter byte 0 and 320 bytes of two 4-bit palette
// indices, the left pixel in the high half.
std::string Pixels(const bios::VideoBuffer& cells, const FontTable& font,
                   const std::optional<PngCursor>& cursor) {
  const bool cursor_shown =
      cursor && (cursor->start & 0x20) == 0 && cursor->start <= cursor->end;
  std::string raw(static_cast<std::size_t>(kRowBytes) * kImageHeight, '\0');
  for (int y = 0; y < kImageHeight; ++y) {
    const int row = y / kCellHeight;
    const int line = y % kCellHeight;
    char* out = &raw[static_cast<std::size_t>(y) * kRowBytes + 1];
    for (int col = 0; col < bios::kColumns; ++col) {
      const bios::Cell& cell =
          cells[static_cast<std::size_t>(row) * bios::kColumns + col];
      std::uint8_t bits = font[cell.ch * 16u + static_cast<unsigned>(line)];
      if (cursor_shown && col == cursor->col && row == cursor->row &&
          line >= cursor->start && line <= cursor->end) {
        bits = 0xFF;
      }
      const int fg = cell.attr & 0x0F;
      const int bg = (cell.attr >> 4) & 0x07;
      for (int px = 0; px < kCellWidth; px += 2) {
        const int left = (bits & (0x80 >> px)) ? fg : bg;
        const int right = (bits & (0x40 >> px)) ? fg : bg;
        *out++ = static_cast<char>((left << 4) | right);
      }
    }
  }
  return raw;
}

}  // namespace

std::uint32_t Crc32(std::string_view bytes) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (char ch : bytes) {
    c = kCrcTable[(c ^ static_cast<std::uint8_t>(ch)) & 0xFF] ^ (c >> 8);
  }
  return c ^ 0xFFFFFFFFu;
}

std::string ScreenPng(const bios::VideoBuffer& cells, bool program_font,
                      std::optional<PngCursor> cursor) {
  std::string png = "\x89PNG\r\n\x1a\n";

  std::string header;
  PutBig32(header, kImageWidth);
  PutBig32(header, kImageHeight);
  header += {4, 3, 0, 0, 0};  // 4-bit palette indices, no interlace
  PutChunk(png, "IHDR", header);

  std::string palette;
  for (std::uint32_t rgb : kPalette) {
    palette.push_back(static_cast<char>(rgb >> 16));
    palette.push_back(static_cast<char>((rgb >> 8) & 0xFF));
    palette.push_back(static_cast<char>(rgb & 0xFF));
  }
  PutChunk(png, "PLTE", palette);

  PutChunk(
      png, "IDAT",
      ZlibStored(Pixels(cells, program_font ? ScreenFont : Cp437Font, cursor)));
  PutChunk(png, "IEND", {});
  return png;
}

bool WriteScreenPng(const bios::VideoBuffer& cells, bool program_font,
                    const std::string& path, std::optional<PngCursor> cursor) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  const std::string png = ScreenPng(cells, program_font, cursor);
  out.write(png.data(), static_cast<std::streamsize>(png.size()));
  return static_cast<bool>(out.flush());
}

}  // namespace screen

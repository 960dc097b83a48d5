#include "screen/screen_png.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "driver/notepull.h"
#include "gtest/gtest.h"
#include "platform/core/session_state.h"
#include "platform/tty/bios.h"
#include "screen/screen.h"
#include "tests/test_util.h"

namespace {

std::uint32_t Big32(std::string_view bytes, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    v = (v << 8) | static_cast<std::uint8_t>(bytes[at + i]);
  }
  return v;
}

std::uint32_t Crc32(std::string_view bytes) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (char ch : bytes) {
    c ^= static_cast<std::uint8_t>(ch);
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
  }
  return c ^ 0xFFFFFFFFu;
}

struct Chunk {
  std::string type;
  std::string data;
};

// Splits a PNG file into its chunks, checking the signature and every CRC.
std::vector<Chunk> Chunks(const std::string& png) {
  std::vector<Chunk> chunks;
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n"));
  std::size_t at = 8;
  while (at + 12 <= png.size()) {
    const std::uint32_t length = Big32(png, at);
    const std::string body = png.substr(at + 4, 4 + length);
    EXPECT_EQ(Big32(png, at + 8 + length), Crc32(body)) << body.substr(0, 4);
    chunks.push_back({body.substr(0, 4), body.substr(4)});
    at += 12 + length;
  }
  EXPECT_EQ(at, png.size());
  return chunks;
}

// The palette indices of the picture, one byte a pixel.  The image data is
// a zlib stream of stored deflate blocks.
std::vector<std::uint8_t> Decode(const std::string& png, int& width,
                                 int& height) {
  std::string zlib;
  for (const Chunk& c : Chunks(png)) {
    if (c.type == "IHDR") {
      width = static_cast<int>(Big32(c.data, 0));
      height = static_cast<int>(Big32(c.data, 4));
      EXPECT_EQ(c.data.substr(8), std::string("\x04\x03\x00\x00\x00", 5));
    } else if (c.type == "PLTE") {
      EXPECT_EQ(c.data.size(), 48u);
      EXPECT_EQ(c.data.substr(3, 3), std::string("\x00\x00\xAA", 3));  // blue
    } else if (c.type == "IDAT") {
      zlib += c.data;
    }
  }
  std::string raw;
  std::size_t at = 2;
  bool last = false;
  while (!last && at + 5 <= zlib.size()) {
    last = (zlib[at] & 1) != 0;
    EXPECT_EQ(zlib[at] & 6, 0) << "stored blocks only";
    const std::size_t n = static_cast<std::uint8_t>(zlib[at + 1]) |
                          static_cast<std::uint8_t>(zlib[at + 2]) << 8;
    raw += zlib.substr(at + 5, n);
    at += 5 + n;
  }
  EXPECT_TRUE(last);
  EXPECT_EQ(at + 4, zlib.size());  // the Adler-32 follows

  std::vector<std::uint8_t> pixels;
  const std::size_t row_bytes = 1 + static_cast<std::size_t>(width) / 2;
  EXPECT_EQ(raw.size(), row_bytes * static_cast<std::size_t>(height));
  for (std::size_t y = 0; y * row_bytes < raw.size(); ++y) {
    EXPECT_EQ(raw[y * row_bytes], 0) << "filter of row " << y;
    for (std::size_t i = 1; i < row_bytes; ++i) {
      const auto b = static_cast<std::uint8_t>(raw[y * row_bytes + i]);
      pixels.push_back(b >> 4);
      pixels.push_back(b & 0x0F);
    }
  }
  return pixels;
}

// The work screen of the batch, as it stands while the first file is
// processed.
void PaintFirstFileScreen() {
  driver::PaintWorkScreen();
  screen::WriteAt(15, 1, "GAME.ZIP            ", 0x7F);
}

std::string BuildDir() {
  return std::filesystem::path(NOTEPULL_BINARY).parent_path().string();
}

class ScreenPngTest : public ::testing::Test {
 protected:
  void SetUp() override {
    session_state::host::StartFresh();
    screen::DetectAdapter();
  }
  void TearDown() override { session_state::host::StartFresh(); }

  // The palette index of pixel (x, y).
  std::uint8_t Pixel(int x, int y) const {
    return pixels_[static_cast<std::size_t>(y) * width_ + x];
  }

  void Picture(bool program_font, const std::string& file) {
    const std::string path = BuildDir() + "/" + file;
    ASSERT_TRUE(
        screen::WriteScreenPng(bios::VideoMemory(), program_font, path));
    const std::string png = testing_util::ReadFileBytes(path);
    EXPECT_EQ(png, screen::ScreenPng(bios::VideoMemory(), program_font));
    pixels_ = Decode(png, width_, height_);
    ASSERT_EQ(width_, 640);
    ASSERT_EQ(height_, 400);
  }

  std::vector<std::uint8_t> pixels_;
  int width_ = 0;
  int height_ = 0;
};

TEST_F(ScreenPngTest, WorkScreenWithTheProgramsFrameGlyphs) {
  PaintFirstFileScreen();
  Picture(true, "work_screen.png");

  // Background cell (0, 1): light shade, white dots (0x11, 0x44) on blue.
  EXPECT_EQ(Pixel(0, 16), 1);
  EXPECT_EQ(Pixel(3, 16), 15);
  EXPECT_EQ(Pixel(1, 17), 15);
  // Output box, top-left corner cell (1, 8): black line along the top row
  // of the cell and the two leftmost pixel columns, grey inside.
  EXPECT_EQ(Pixel(8, 128), 0);
  EXPECT_EQ(Pixel(15, 128), 0);
  EXPECT_EQ(Pixel(8, 129), 0);
  EXPECT_EQ(Pixel(9, 140), 0);
  EXPECT_EQ(Pixel(10, 129), 7);
  // Its right edge cell (78, 12): one black pixel column at the right.
  EXPECT_EQ(Pixel(78 * 8 + 7, 12 * 16 + 5), 0);
  EXPECT_EQ(Pixel(78 * 8 + 6, 12 * 16 + 5), 7);
  // Shadow cell (79, 9): the shade in dark grey on black.
  EXPECT_EQ(Pixel(79 * 8, 9 * 16), 0);
  EXPECT_EQ(Pixel(79 * 8 + 3, 9 * 16), 8);
  // Banner box, inner row: cyan.
  EXPECT_EQ(Pixel(30 * 8 + 4, 4 * 16 + 8), 3);
  // The current file's name in bright white on grey: a pixel of the G.
  bool lit = false;
  for (int x = 14 * 8; x < 15 * 8; ++x) {
    for (int y = 0; y < 16; ++y) lit = lit || Pixel(x, y) == 15;
  }
  EXPECT_TRUE(lit);
}

TEST_F(ScreenPngTest, OrdinaryGlyphsRunThroughTheMiddleOfTheCells) {
  PaintFirstFileScreen();
  bios::CellAt(1, 8).ch = 218;  // the adapter's own corner piece
  Picture(false, "work_screen_cp437.png");
  // Top-left corner 218: the lines meet in the middle of the cell.
  EXPECT_EQ(Pixel(8, 128), 7);
  bool line_in_middle = false;
  for (int y = 128 + 4; y < 128 + 12; ++y) {
    line_in_middle = line_in_middle || Pixel(15, y) == 0;
  }
  EXPECT_TRUE(line_in_middle);
}

TEST_F(ScreenPngTest, BlinkBitIsNotShownAsBrightBackground) {
  bios::VideoMemory().fill({32, 0xF0});
  pixels_ =
      Decode(screen::ScreenPng(bios::VideoMemory(), true), width_, height_);
  EXPECT_EQ(Pixel(0, 0), 7);
}

TEST_F(ScreenPngTest, TheCursorLightsItsScanLinesInTheForegroundColour) {
  bios::VideoMemory().fill({32, 0x70});
  bios::CellAt(10, 3) = {'A', 0x71};
  auto picture = [&](screen::PngCursor cursor) {
    pixels_ = Decode(screen::ScreenPng(bios::VideoMemory(), true, cursor),
                     width_, height_);
  };
  // An underline (scan lines 13 and 14) in a blank cell: black on grey.
  picture({5, 2, 13, 14});
  for (int x = 5 * 8; x < 6 * 8; ++x) {
    EXPECT_EQ(Pixel(x, 2 * 16 + 12), 7) << x;
    EXPECT_EQ(Pixel(x, 2 * 16 + 13), 0) << x;
    EXPECT_EQ(Pixel(x, 2 * 16 + 14), 0) << x;
    EXPECT_EQ(Pixel(x, 2 * 16 + 15), 7) << x;
  }
  // A block over a letter, in the letter's blue.
  picture({10, 3, 1, 14});
  for (int y = 3 * 16 + 1; y <= 3 * 16 + 14; ++y) {
    EXPECT_EQ(Pixel(10 * 8 + 7, y), 1) << y;
  }
  EXPECT_EQ(Pixel(10 * 8 + 7, 3 * 16), 7);
  // Hidden by bit 5 of the start line: the cell as without a cursor.
  const std::string plain = screen::ScreenPng(bios::VideoMemory(), true);
  EXPECT_EQ(screen::ScreenPng(bios::VideoMemory(), true,
                              screen::PngCursor{5, 2, 0x20, 14}),
            plain);
  EXPECT_EQ(screen::ScreenPng(bios::VideoMemory(), true,
                              screen::PngCursor{5, 2, 14, 13}),
            plain);
}

TEST_F(ScreenPngTest, UnwritablePathIsReported) {
  EXPECT_FALSE(screen::WriteScreenPng(bios::VideoMemory(), true,
                                      BuildDir() + "/no-such-dir/screen.png"));
}

// The tool turns a dump of the 4000 video bytes into the same picture.
TEST_F(ScreenPngTest, ToolTurnsAVideoDumpIntoThePicture) {
  PaintFirstFileScreen();
  testing_util::TempDir dir;
  const auto& cells = bios::VideoMemory();
  testing_util::WriteFileBytes(
      dir / "screen.bin",
      std::string(reinterpret_cast<const char*>(cells.data()), sizeof cells));
  const std::string tool = SCREEN_PNG_TOOL;
  ASSERT_EQ(std::system((tool + " " + (dir / "screen.bin") + " " +
                         (dir / "program.png"))
                            .c_str()),
            0);
  ASSERT_EQ(std::system((tool + " --cp437 " + (dir / "screen.bin") + " " +
                         (dir / "cp437.png"))
                            .c_str()),
            0);
  EXPECT_EQ(testing_util::ReadFileBytes(dir / "program.png"),
            screen::ScreenPng(cells, true));
  EXPECT_EQ(testing_util::ReadFileBytes(dir / "cp437.png"),
            screen::ScreenPng(cells, false));

  testing_util::WriteFileBytes(dir / "short.bin", std::string(3999, '\0'));
  EXPECT_NE(std::system((tool + " " + (dir / "short.bin") + " " +
                         (dir / "short.png") + " 2>/dev/null")
                            .c_str()),
            0);
  EXPECT_FALSE(testing_util::PathExists(dir / "short.png"));
}

}  // namespace

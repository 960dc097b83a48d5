#include "driver/progress.h"

#include <cstdint>
#include <string>
#include <utility>

#include "screen/screen.h"

namespace driver {

namespace {

// The banner text of the work screen: the middle row of the banner box.
constexpr std::uint8_t kBannerCol = 20;
constexpr std::uint8_t kBannerRow = 5;
constexpr std::uint8_t kBannerAttr = 0x3E;

std::function<void(std::size_t, std::size_t)> g_observer;
std::size_t g_dir = 0;
std::size_t g_dirs = 0;

}  // namespace

void ShowProgress(std::size_t file, std::size_t total) {
  std::string text;
  if (g_dirs > 0) {
    text =
        "Dir " + std::to_string(g_dir) + " of " + std::to_string(g_dirs) + "  ";
  }
  text += "File " + std::to_string(file) + " of " + std::to_string(total);
  screen::WriteAt(kBannerCol, kBannerRow, text, kBannerAttr);
  if (g_observer) g_observer(file, total);
}

void SetDirectoryProgress(std::size_t dir, std::size_t total) {
  g_dir = dir;
  g_dirs = total;
}

void SetProgressObserver(
    std::function<void(std::size_t file, std::size_t total)> observer) {
  g_observer = std::move(observer);
}

}  // namespace driver

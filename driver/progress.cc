#include "driver/progress.h"

#include <cstdint>
#include <string>
#include <utility>

#include "platform/core/session_state.h"
#include "screen/screen.h"

namespace driver {

namespace {

// The banner text of the work screen: the middle row of the banner box.
constexpr std::uint8_t kBannerCol = 20;
constexpr std::uint8_t kBannerRow = 5;
constexpr std::uint8_t kBannerAttr = 0x3E;

struct Progress : session_state::Part {
  std::function<void(std::size_t, std::size_t)> observer;
  std::size_t dir = 0;
  std::size_t dirs = 0;
};

Progress& ProgressNow() {
  return session_state::Current().Get<Progress>(session_state::Slot::kProgress);
}

}  // namespace

void ShowProgress(std::size_t file, std::size_t total) {
  const Progress& p = ProgressNow();
  std::string text;
  if (p.dirs > 0) {
    text =
        "Dir " + std::to_string(p.dir) + " of " + std::to_string(p.dirs) + "  ";
  }
  text += "File " + std::to_string(file) + " of " + std::to_string(total);
  screen::WriteAt(kBannerCol, kBannerRow, text, kBannerAttr);
  if (p.observer) p.observer(file, total);
}

void SetDirectoryProgress(std::size_t dir, std::size_t total) {
  Progress& p = ProgressNow();
  p.dir = dir;
  p.dirs = total;
}

void SetProgressObserver(
    std::function<void(std::size_t file, std::size_t total)> observer) {
  ProgressNow().observer = std::move(observer);
}

}  // namespace driver

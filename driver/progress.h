#pragma once
// The batch's progress on the work screen: "File 3 of 10" in the banner
// box, in the place and attribute of the banner text; over a tree of
// directories (/S) "Dir 2 of 5  File 3 of 10".

#include <cstddef>
#include <functional>

namespace driver {

/// Shows that the batch is at file `file` (from 1) of `total`.  A batch's
/// texts only grow, so each covers the one before.
void ShowProgress(std::size_t file, std::size_t total);

/// Over a tree: the batch is in directory `dir` (from 1) of `total`, shown
/// before the file's place from now on; a total of 0 shows the file's place
/// alone.
void SetDirectoryProgress(std::size_t dir, std::size_t total);

/// For pictures of the screens: called after each ShowProgress of this
/// session with its numbers, while the screen shows them; empty to stop.
void SetProgressObserver(
    std::function<void(std::size_t file, std::size_t total)> observer);

}  // namespace driver

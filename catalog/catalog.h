#pragma once
// DESCRIPT.ION, the description catalog of the current directory: finding
// the line of a file name and removing one line.
//
// A catalog entry is one line: the file name, one blank, the description.
// The file is read two ways: as text (lines end at CR, an LF right after it
// belongs to the line end, only 255 characters of a line are read, Ctrl-Z
// ends the file) to find a name, and as bytes (every LF ends a line) to cut
// a line out.

#include <cstdint>
#include <string>
#include <string_view>

inline constexpr std::string_view kCatalogFile = "DESCRIPT.ION";
inline constexpr std::string_view kCatalogTempFile = "DESCRIPT.@#!";

std::string UpCaseName(std::string_view text);
std::string FirstWord(std::string_view line);
/// 1-based number of the first line whose first word is `name` (ignoring
/// case as UpCaseName does); 0 when none or no catalog.
std::uint16_t FindEntryLine(std::string_view name);
std::int32_t LineOffset(std::uint16_t line);
void DeleteLine(std::uint16_t line);

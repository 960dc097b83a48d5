#pragma once
// The per-file step of the batch: classify the file by its extension, run
// the configured archiver on a ZIP or ARJ archive to extract FILE_ID.DIZ,
// and turn the outcome into a catalog entry or an ERROR.LOG line.

#include <cstdint>
#include <string_view>

enum class ArchiveType : std::uint8_t { Zip = 1, Arj = 2, Other = 3 };

ArchiveType ArchiveKind(std::string_view name);
void ProcessFile(std::string_view name);
void LogArchiverError(std::uint8_t code, std::string_view name);

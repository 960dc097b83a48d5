#pragma once
// Writing a file's entry into DESCRIPT.ION: from the FILE_ID.DIZ an archiver
// left in the current directory, or the configured default text.

#include <string_view>

#include "platform/files.h"

inline constexpr std::string_view kDizFile = "FILE_ID.DIZ";

/// Consumes FILE_ID.DIZ into the file's entry, or writes the default entry
/// when there is none.
void ProcessDiz(std::string_view name);
/// Replaces the file's entry by the default entry.
void RecordNoDescription(std::string_view name);
void AppendDizEntry(dos::TextFile& diz, std::string_view name);
void AppendDefaultEntry(std::string_view name);

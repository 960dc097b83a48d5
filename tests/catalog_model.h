#pragma once
// A model of the per-file work on DESCRIPT.ION's bytes, for the tests and
// the fuzz target that check the batch's grouped commits against it: after
// every commit the catalog holds byte for byte what the model does.

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>

#include "catalog/catalog.h"

// The per-file work on the catalog's bytes: the first line of the name goes
// (lines end at CR LF, LF or CR; the text ends at the first Ctrl-Z; the
// first word stands before the first blank among a line's first 255
// characters), then the entry is appended by the DOS append rule, or goes
// in before a Ctrl-Z that ends the text before the last 128 bytes.
inline void ModelChange(std::optional<std::string>& catalog,
                        const std::string& name, const std::string& entry) {
  if (!catalog) {
    catalog = entry;
    return;
  }
  std::string& bytes = *catalog;
  const std::size_t text_end = std::min(bytes.find('\x1A'), bytes.size());
  const std::string wanted = catalog::UpCaseName(name);
  for (std::size_t start = 0; start < bytes.size() && start < text_end;) {
    std::size_t brk = bytes.find_first_of("\r\n", start);
    std::size_t content_end = brk == std::string::npos ? bytes.size() : brk;
    std::size_t end = content_end;
    if (brk != std::string::npos) {
      end = brk + 1;
      if (bytes[brk] == '\r' && end < bytes.size() && bytes[end] == '\n') ++end;
    }
    std::string head =
        bytes.substr(start, std::min({content_end, text_end}) - start);
    head.resize(std::min<std::size_t>(head.size(), 255));
    std::size_t blank = head.find(' ');
    if (blank != std::string::npos &&
        catalog::UpCaseName(head.substr(0, blank)) == wanted) {
      bytes.erase(start, end - start);
      break;
    }
    start = end;
  }
  std::size_t tail = bytes.size() > 128 ? bytes.size() - 128 : 0;
  // A Ctrl-Z before the last 128 bytes ends the text: the entry goes in
  // before it, with what follows it kept.
  const std::size_t first_z = bytes.find('\x1A');
  if (first_z != std::string::npos && first_z < tail) {
    std::string text = bytes.substr(0, first_z);
    if (!text.empty() && text.back() == '\r') {
      text += '\n';
    } else if (!text.empty() && text.back() != '\n') {
      text += "\r\n";
    }
    bytes = text + entry + bytes.substr(first_z);
    return;
  }
  std::size_t ctrl_z = bytes.find('\x1A', tail);
  if (ctrl_z != std::string::npos) bytes.resize(ctrl_z);
  if (!bytes.empty() && bytes.back() == '\r') {
    bytes += '\n';
  } else if (!bytes.empty() && bytes.back() != '\n') {
    bytes += "\r\n";
  }
  bytes += entry;
}

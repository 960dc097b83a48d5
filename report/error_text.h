#pragma once
// The words for the DOS and run-time error numbers, as ERROR.LOG and the
// abort report print them, and the hexadecimal form of the report's
// address.

#include <cstdint>
#include <string>

namespace report {

/// The words for `code`; "Unknown Error" for a number the table lacks.
std::string DosErrorText(std::uint16_t code);
/// `value` in `width` upper-case hexadecimal digits (at most 255), leading
/// zeros kept.
std::string HexText(std::uint32_t value, std::uint16_t width);

}  // namespace report

#include "report/error_text.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace report {

namespace {

struct ErrorText {
  std::uint16_t code;
  std::string_view text;
};

// The words for every DOS and run-time error number the program knows.
constexpr std::array<ErrorText, 84> kErrorTexts = {{
    {1, "Invalid DOS function number"},
    {2, "File not found"},
    {3, "Path not found"},
    {4, "Too many open files"},
    {5, "File access denied"},
    {6, "Invalid file handle"},
    {7, "Memory Control Blocks destroyed."},
    {8, "Insufficient Memory"},
    {9, "Invalid Memory Block address"},
    {10, "Invalid Invironment"},
    {11, "Invalid Format"},
    {12, "Invalid Access Code"},
    {13, "Invalid Data"},
    {15, "Invalid Drive Specification"},
    {16, "Attempt to remove current Directory"},
    {17, "Not same device (Cross device operation)"},
    {18, "No more files"},
    {19, "Disk is Write Protected"},
    {20, "Unknown Unit"},
    {21, "Drive not Ready"},
    {22, "Unknown Command"},
    {23, "Data Error (CRC)"},
    {24, "Bad Request Structure Length"},
    {25, "Seek Error"},
    {26, "Unknown Media Type"},
    {27, "Sector not Found"},
    {28, "Printer out of Paper"},
    {29, "Write Error"},
    {30, "Read Error"},
    {31, "General Failure"},
    {32, "File Sharing Violation"},
    {33, "File Locking Violation"},
    {34, "Invalid Disk Change"},
    {35, "FCB Not Available"},
    {36, "Sharing Buffer Overflow"},
    {38, "Cannot Complete File Operation"},
    {50, "Network Request not Supported"},
    {51, "Remote Computer not Listening"},
    {52, "Duplicate Name on Network"},
    {53, "Network Name not Found"},
    {54, "Network Busy"},
    {55, "Network Device no longer Exists"},
    {56, "Net BIOS Command limit exceeded"},
    {57, "Network Adapter Hardware Error"},
    {58, "Incorrect Responce from Network"},
    {59, "Unexpected Network Error"},
    {60, "Incompatible Remote Adapter"},
    {61, "Print Queue Full"},
    {62, "Not enough space for Print File"},
    {63, "Print File was Deleted"},
    {64, "Network Name was Deleted"},
    {65, "Access Denied"},
    {66, "Network Device Type Incorrect"},
    {67, "Network Name not Found"},
    {68, "Network Name Limit Exceeded"},
    {69, "Net BIOS Session Limit Exceeded"},
    {70, "Temporarily Paused"},
    {71, "Network Request not Accepted"},
    {72, "Print or Disk Redirection Paused"},
    {80, "File Exists"},
    {82, "Cannot make Directory Entry"},
    {83, "Critical Error Interrupt Failure"},
    {84, "Too Many Redirections"},
    {85, "Duplicate Redirection"},
    {86, "Invalid Password"},
    {87, "Invalid Parameter"},
    {88, "Network Device Fault"},
    {89, "Not Supported by Network"},
    {90, "Required Component not Installed"},
    {100, "Disk Read Error"},
    {101, "Disk Write Error"},
    {102, "File not Assigned"},
    {103, "File not open"},
    {104, "File not open for Read operations"},
    {105, "File not open for Write operations"},
    {106, "Illegal Numeric Format"},
    {152, "Printer not Ready/Out of Paper"},
    {160, "Printer Offline"},
    {200, "Division by Zero"},
    {201, "Range Check Error"},
    {202, "Stack Overflow"},
    {203, "Heap Overflow"},
    {204, "Illegal Reference Operation. (Pointer error)"},
    {205, "Floating Point Error"},
}};

}  // namespace

std::string DosErrorText(std::uint16_t code) {
  for (const ErrorText& entry : kErrorTexts) {
    if (entry.code == code) return std::string(entry.text);
  }
  return "Unknown Error";
}

std::string HexText(std::uint32_t value, std::uint16_t width) {
  static constexpr std::string_view kDigits = "0123456789ABCDEF";
  std::string text(std::min<std::uint16_t>(width, 255), '0');
  for (std::size_t i = text.size(); i-- > 0;) {
    text[i] = kDigits[value & 0xF];
    value >>= 4;
  }
  return text;
}

}  // namespace report

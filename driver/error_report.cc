#include "driver/error_report.h"

#include <algorithm>
#include <array>
#include <utility>

#include "platform/console.h"
#include "platform/short_string.h"
#include "platform/runtime.h"
#include "screen/screen.h"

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

constexpr std::string_view kErrorLog = "ERROR.LOG";

rt::ExitHandler g_saved_exit_proc;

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

void OpenErrorLog(dos::TextFile& log) {
  // A link is followed only within the directory: a log linked elsewhere is
  // refused (5), never appended to nor cut.
  const dos::OpenOptions links{.links = dos::Links::kSameDirectory};
  dos::Error err = log.Append(kErrorLog, links);
  // Only a missing log is created; creating over one that could not be
  // opened for another reason would empty it.
  if (err == dos::kFileNotFound) err = log.Rewrite(kErrorLog, links);
  rt::Check(err);
}

void FatalError(std::uint8_t code, std::string_view message) {
  std::string line = Truncated(DosErrorText(code) + " " + std::string(message));
  // The screen gets the line first: when ERROR.LOG cannot take it, the user
  // still reads the error itself before the report of the log's failure.
  crt::WriteLn(line);
  dos::TextFile log;
  OpenErrorLog(log);
  rt::Check(log.WriteLn(line));
  rt::Check(log.Close());
  rt::Halt(code);
}

void InstallReportOnExit() {
  g_saved_exit_proc = std::move(rt::ExitProc());
  rt::ExitProc() = ReportOnExit;
}

void ReportOnExit() {
  // The program is ending already: a Ctrl-Break now must not cut the
  // report short.
  crt::SetBreakHandling(false);
  rt::ExitProc() = std::move(g_saved_exit_proc);
  g_saved_exit_proc = nullptr;
  rt::TerminationStatus& status = rt::Status();
  if (status.exit_code != 0 && status.error_addr) {
    SetVideoMode(3);
    crt::TextAttr() = 15;
    std::string number = std::to_string(status.exit_code);
    if (number.size() < 3) number.insert(0, 3 - number.size(), ' ');
    crt::WriteLn("Error: " + DosErrorText(status.exit_code) +
                 " (Error Number " + number + " at " +
                 HexText(status.error_addr->segment, 4) + ":" +
                 HexText(status.error_addr->offset, 4) + ")");
    crt::WriteLn("Program Aborted!");
    crt::TextAttr() = 7;
    status.error_addr.reset();
  } else {
    crt::TextAttr() = 15;
    crt::WriteLn("Program ended.");
    crt::TextAttr() = 7;
  }
}

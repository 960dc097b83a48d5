#pragma once
// The console layer: text at the cursor over the 80x25 screen, clear
// screen, cursor and keys.  After a Ctrl-Break (Ctrl-C, SIGINT, SIGTERM,
// SIGHUP, or the input's end while a key is awaited) the next console call
// writes "^C" and a line break and ends the program with exit code 255.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace console {

/// The current text attribute.
std::uint8_t& TextAttr();
/// Foreground: attribute = (attribute AND 70h) OR c.
void TextColor(std::uint8_t c);
/// Background: attribute = (attribute AND 8Fh) OR ((b AND 7) x 16).
void TextBackground(std::uint8_t b);

void ClrScr();
/// 1-based.
void GotoXY(std::uint8_t col, std::uint8_t row);
std::uint8_t WhereX();
std::uint8_t WhereY();

void Write(std::string_view text);
void WriteLn(std::string_view text = {});

bool KeyPressed();
/// An extended key gives 0, then its scan code on the next read.
std::uint8_t ReadKey();

/// A console operation that does nothing else: takes a pending Ctrl-Break
/// (for a program that goes a while without console output).
void CheckBreak();

/// Every line the console layer has written in this run, for tests.
const std::vector<std::string>& Transcript();

/// Turns Ctrl-Break handling off while a child program owns the keyboard,
/// and back on; a break that arrived meanwhile is dropped.  SIGTERM and
/// SIGHUP are not dropped: they end the program at its next console call
/// after the child.
void SetBreakHandling(bool enabled);
/// A Ctrl-Break is pending (dropped while break handling is off).
void SignalBreak();

}  // namespace console

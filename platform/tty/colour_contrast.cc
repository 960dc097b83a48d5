// The contrast table of the screens' colour pairs.

#include "platform/tty/colour_contrast.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace colour_contrast {
namespace {

using terminal_writer::ColourDepth;
using terminal_writer::Rgb;

constexpr const char* kColourNames[16] = {
    "black",     "blue",          "green",       "cyan",
    "red",       "magenta",       "brown",       "light grey",
    "dark grey", "light blue",    "light green", "light cyan",
    "light red", "light magenta", "yellow",      "white"};

double Linear(std::uint8_t channel) {
  const double c = channel / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

std::string Format(const char* format, double value) {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string Hex(Rgb c) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X%02X%02X", c.r, c.g, c.b);
  return text;
}

int Foreground(std::uint8_t attr) { return attr & 0x0F; }
int Background(std::uint8_t attr) { return (attr >> 4) & 0x07; }

}  // namespace

double RelativeLuminance(Rgb c) {
  return 0.2126 * Linear(c.r) + 0.7152 * Linear(c.g) + 0.0722 * Linear(c.b);
}

double ContrastRatio(Rgb a, Rgb b) {
  const double la = RelativeLuminance(a), lb = RelativeLuminance(b);
  return la > lb ? (la + 0.05) / (lb + 0.05) : (lb + 0.05) / (la + 0.05);
}

double PairContrast(std::uint8_t attr, ColourDepth depth) {
  return ContrastRatio(terminal_writer::ShownColour(depth, Foreground(attr)),
                       terminal_writer::ShownColour(depth, Background(attr)));
}

namespace {

constexpr char kTableIntro[] =
    "# The screens' colour pairs and their contrast\n"
    "\n"
    "Every text attribute the work screen and the setup form show, with "
    "the\n"
    "contrast ratio of its two colours (WCAG 2: relative luminances, "
    "(L1 +\n"
    "0.05) / (L2 + 0.05); 3:1 is the least for large or bold text, 4.5:1 "
    "for\n"
    "ordinary text) as each colour depth shows them: the PC's own "
    "palette\n"
    "(VGA), which truecolor sends; the 16 ANSI colours on the Linux "
    "console,\n"
    "whose palette is the PC's; the 16 ANSI colours in xterm's default\n"
    "palette (light grey sent as bright black); the nearest entries of "
    "the\n"
    "256-colour palette.  No pair is under 3:1 at any depth where the PC\n"
    "showed it at 3:1 or more.  Made by `contrast_table` (`cmake --build\n"
    "BUILD --target contrast_table && BUILD/contrast_table`); a test "
    "checks\n"
    "that this file is its output.\n"
    "\n";

/// The table's heading row and its rule.
std::string TableHeading() {
  std::string t = "| Attribute | Colours | Where |";
  for (const Column& c : kColumns) {
    t += ' ';
    t += c.heading;
    t += " |";
  }
  t += "\n| --- | --- | --- |";
  for (std::size_t i = 0; i < kColumns.size(); ++i) t += " --- |";
  t += '\n';
  return t;
}

/// One pair's row: its attribute, its colours, its place and its ratio at
/// every depth.
std::string TableRow(const ScreenPair& p) {
  char attr[4];
  std::snprintf(attr, sizeof attr, "%02X", p.attr);
  std::string t = "| `" + std::string(attr) + "` | ";
  t += kColourNames[Foreground(p.attr)];
  t += " on ";
  t += kColourNames[Background(p.attr)];
  t += " | ";
  t += p.where;
  t += " |";
  for (const Column& c : kColumns) {
    const Rgb fg = terminal_writer::ShownColour(c.depth, Foreground(p.attr));
    const Rgb bg = terminal_writer::ShownColour(c.depth, Background(p.attr));
    t += ' ';
    t += p.text ? Format("%.2f", ContrastRatio(fg, bg)) : std::string("-");
    t += " `" + Hex(fg) + "` on `" + Hex(bg) + "` |";
  }
  t += '\n';
  return t;
}

}  // namespace

std::string ContrastTable() {
  std::string t = kTableIntro;
  t += TableHeading();
  for (const ScreenPair& p : kScreenPairs) t += TableRow(p);
  t += "\n"
       "A full block shows only its foreground, so its pair has no ratio "
       "(-).\n";
  return t;
}

}  // namespace colour_contrast

#pragma once
// The configuration block: the program's three settings, kept inside its
// own executable file behind tags.  The block below is the file format:
// the same 170 bytes stand in the executable, and the setup form writes
// the three slots back into it.

#include <cstddef>
#include <cstdint>

#include "platform/short_string.h"

struct ConfigBlock {
  ShortString<6> tag_a;
  std::uint8_t filler_a1;
  ShortString<50> arj_path;
  std::uint8_t filler_a2;
  ShortString<6> tag_b;
  std::uint8_t filler_b1;
  ShortString<50> pkunzip_path;
  std::uint8_t filler_b2;
  ShortString<6> tag_c;
  std::uint8_t filler_c1;
  ShortString<40> no_desc_text;
  std::uint8_t filler_c2;
};

static_assert(sizeof(ConfigBlock) == 170);
static_assert(offsetof(ConfigBlock, tag_a) == 0);
static_assert(offsetof(ConfigBlock, arj_path) == 8);
static_assert(offsetof(ConfigBlock, tag_b) == 60);
static_assert(offsetof(ConfigBlock, pkunzip_path) == 68);
static_assert(offsetof(ConfigBlock, tag_c) == 120);
static_assert(offsetof(ConfigBlock, no_desc_text) == 128);
static_assert(offsetof(ConfigBlock, filler_c2) == 169);

/// The block as loaded from the executable; only the setup form changes it.
extern ConfigBlock g_config;

/// The settings, read by every part of the program.
inline ShortString<50>& ArjPath() { return g_config.arj_path; }
inline ShortString<50>& PkunzipPath() { return g_config.pkunzip_path; }
inline ShortString<40>& NoDescText() { return g_config.no_desc_text; }

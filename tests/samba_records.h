#pragma once
// user.DOSATTRIB values as Samba 4.17 (Debian's smbd) writes them, for the
// tests that read or keep Samba's binary record.

#include <string>

namespace testing_util {

// Written after `smbclient ... setmode NAME +h` (+s, +r, +a) on files that
// had no DOS attribute, and after `setmode +a` on a file that NOTEPULL had
// made hidden ("0x2").  Version 5, no text, valid flags 0x11 (attribute and
// creation time), the attribute word at byte 12, then the creation time.
inline const std::string kSambaHidden(
    "\0\0\x05\0\x05\0\0\0\x11\0\0\0\x02\0\0\0\x0e\xf9\xc0\x5e\xfc\x91\xdd\x01",
    24);
inline const std::string kSambaSystem(
    "\0\0\x05\0\x05\0\0\0\x11\0\0\0\x04\0\0\0\x0e\xf9\xc0\x5e\xfc\x91\xdd\x01",
    24);
inline const std::string kSambaReadOnly(
    "\0\0\x05\0\x05\0\0\0\x11\0\0\0\x01\0\0\0\x0e\xf9\xc0\x5e\xfc\x91\xdd\x01",
    24);
inline const std::string kSambaArchive(
    "\0\0\x05\0\x05\0\0\0\x11\0\0\0\x20\0\0\0\x0e\xf9\xc0\x5e\xfc\x91\xdd\x01",
    24);
inline const std::string kSambaHiddenArchive(
    "\0\0\x05\0\x05\0\0\0\x11\0\0\0\x22\0\0\0\x40\x20\x1c\x63\xfc\x91\xdd\x01",
    24);

}  // namespace testing_util

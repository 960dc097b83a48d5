#pragma once
// DOS error numbers as the platform reports them, and the host errno that
// each one stands for.

#include <cstdint>

namespace dos {

using Error = std::uint16_t;

inline constexpr Error kOk = 0;
inline constexpr Error kFileNotFound = 2;
inline constexpr Error kPathNotFound = 3;
inline constexpr Error kTooManyOpenFiles = 4;
inline constexpr Error kAccessDenied = 5;
inline constexpr Error kInvalidHandle = 6;
inline constexpr Error kInsufficientMemory = 8;
inline constexpr Error kInvalidFormat = 11;
inline constexpr Error kInvalidDrive = 15;
inline constexpr Error kNotSameDevice = 17;
inline constexpr Error kNoMoreFiles = 18;
inline constexpr Error kDriveNotReady = 21;
/// Another program changed the file meanwhile.
inline constexpr Error kSharingViolation = 32;
inline constexpr Error kFileExists = 80;
inline constexpr Error kDiskReadError = 100;   // run-time: a failed read
inline constexpr Error kDiskWriteError = 101;  // run-time: a failed write
inline constexpr Error kFileNotOpen = 103;
inline constexpr Error kFileNotOpenForInput = 104;   // run-time
inline constexpr Error kFileNotOpenForOutput = 105;  // run-time

/// The DOS error number for a host errno of a file or directory call;
/// `fallback` for errnos DOS has no word for.
[[nodiscard]] Error FromErrno(int err, Error fallback = kAccessDenied);
/// The same for an errno of starting a program (fork, exec, its pipes and
/// terminal), as DOS's EXEC call reports it: 8 for what it has no word for.
[[nodiscard]] Error FromStartErrno(int err);

}  // namespace dos

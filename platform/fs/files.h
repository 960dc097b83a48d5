#pragma once
// DOS files on the host file system: byte files (untyped, 2048-byte blocks
// served from a larger buffer) and text files with the DOS line rules.
// Erase, rename and replace are in file_ops.h, the attribute byte in
// attributes.h.
//
// Every operation returns a DOS error number (0 = done).  Callers that have a
// plan for a failure test it; the others pass it to runtime::Check, which makes
// it a run-time error at their own place.
//
// Names are DOS paths (see paths.h): drive prefix, `\` or `/`, found
// case-insensitively.  Only regular files are ever opened: a directory, FIFO,
// socket or device fails with 5 and is never waited on.  A file whose owner
// write bit is clear, or whose stored DOS attribute has the read-only bit, is
// read-only: opening it for writing, creating over it, erasing or renaming it
// fails with 5.
//
// The parts: the opening of host entries under the link rules
// (link_rules.h), byte files (byte_file.h), text files (text_file.h).

#include "platform/fs/byte_file.h"
#include "platform/fs/link_rules.h"
#include "platform/fs/text_file.h"

#pragma once
// DOS files on the host: byte files (byte_file.h), text files with the DOS
// line rules (text_file.h), opened under the link rules (link_rules.h).
// Every operation returns a DOS error number (0 = done).  Only regular files
// are opened (else 5, never waited on); the owner write bit clear or the
// stored read-only bit refuses writing, creating over, erasing, renaming.

#include "platform/fs/byte_file.h"
#include "platform/fs/link_rules.h"
#include "platform/fs/text_file.h"

// notepull-config writes the three settings into a notepull executable as
// the setup form would, without the form: for scripts, packagers and tests.
// EXE must be a notepull as built (its size the size stamped into it, its
// three tags present); otherwise it is left alone.

#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "platform/core/runtime.h"
#include "platform/fs/file_ops.h"
#include "platform/fs/files.h"
#include "platform/fs/paths.h"
#include "platform/session.h"
#include "platform/tty/cp437.h"
#include "platform/tty/glyphs.h"
#include "report/error_text.h"
#include "screen/field_editor.h"

namespace {

constexpr int kWritten = 0;  // or shown
constexpr int kRefused = 1;
constexpr int kUsage = 2;   // wrong arguments
constexpr int kFailed = 3;  // a file operation failed; the file is unchanged
constexpr int kNothingToCarry = 4;  // --copy-settings: OLD never configured

/// The setting as the form would leave it, the rest of the record blank so
/// the file's bytes depend on the value alone.
template <std::size_t N>
void SetSlot(ShortString<N>& slot, std::string_view value) {
  for (char& c : slot.chars) c = ' ';
  slot.Assign(value);
}

constexpr char kUsageText[] =
    "usage: notepull-config [--force] EXE ARJPATH PKUNZIPPATH NODESCTEXT\n"
    "       notepull-config --show EXE\n"
    "       notepull-config --copy-settings OLD NEW\n"
    "       notepull-config --version\n"
    "Writes the ARJ path, the PKUNZIP (unzip) path and the text for files\n"
    "without FILE_ID.DIZ into the notepull executable EXE; --show prints\n"
    "them; --copy-settings writes those of the notepull OLD into NEW.  The\n"
    "paths are absolute paths of the programs; one that names no program\n"
    "that can run is refused, unless --force writes it anyway.  The texts\n"
    "are kept in code page 437, as the setup form keeps them.\n";

/// Why the program at `path` cannot run, as the batch would find it; empty
/// when it can: a regular file (a link to one) with execute permission.
std::string WhyNotRunnable(const char* path) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (status.type() == fs::file_type::not_found) return "no such file";
  if (error) return error.message();
  if (status.type() != fs::file_type::regular) return "not a regular file";
  constexpr fs::perms kExec =
      fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
  if ((status.permissions() & kExec) == fs::perms::none) {
    return std::string("no execute permission (chmod +x ") + path + ")";
  }
  return "";
}

/// The usage text on standard error, for wrong arguments.
int Usage() {
  std::fputs(kUsageText, stderr);
  return kUsage;
}

/// The DOS form of the host path `arg`, made absolute; unset when it
/// cannot be.
std::optional<std::string> ExeOf(const char* arg) {
  std::error_code error;
  std::filesystem::path host = std::filesystem::absolute(arg, error);
  if (error) return std::nullopt;
  return paths::DosFormOf(host.lexically_normal().string());
}

/// Runs `body` as the program, without a terminal or keys.  The run-time
/// error code, 0 when none.
int RunQuietly(const std::function<void()>& body) {
  session::SessionOptions options;
  options.keys = std::vector<key_codes::Key>{};
  options.use_terminal = false;
  session::StartSession(options);
  int code = runtime::RunAsProgram(body);
  session::EndSession();
  return code;
}

/// Says why a file operation on `arg` failed.
int Failed(const char* arg, int code) {
  const std::string& why = runtime::Status().explanation;
  if (!why.empty()) std::fprintf(stderr, "notepull-config: %s\n", why.c_str());
  std::fprintf(stderr, "notepull-config: %s: run-time error %d, %s\n", arg,
               code,
               report::DosErrorText(static_cast<std::uint16_t>(code)).c_str());
  return kFailed;
}

/// A stored text as this terminal shows it: UTF-8 where the locale is, the
/// program's ASCII stand-ins elsewhere; 155 and 157 as the o and O with a
/// stroke that the form stores them for (cp437::TextCharOf).
std::string Printable(std::string_view codes) {
  if (glyphs::LocaleIsUtf8()) return cp437::ToUtf8(codes);
  std::string out;
  for (char c : codes) {
    const auto code = static_cast<std::uint8_t>(c);
    out += glyphs::AsciiOf(code, code == 155 || code == 157);
  }
  return out;
}

/// `value`, an argument in UTF-8, in code page 437: each character as the
/// form's field stores it when it is typed.  Unset, with the reason on
/// standard error, for a character the field does not take (one without a
/// code, a control character) and for bytes that are not UTF-8.
std::optional<std::string> StoredFormOf(const char* name,
                                        std::string_view value) {
  const cp437::FromUtf8Result r = cp437::FromUtf8(value);
  using Error = cp437::FromUtf8Result::Error;
  if (r.error == Error::kNotUtf8) {
    std::fprintf(stderr,
                 "notepull-config: %s: byte %zu (%02Xh) is not UTF-8; give "
                 "the text in UTF-8\n",
                 name, r.at + 1, static_cast<unsigned char>(value[r.at]));
    return std::nullopt;
  }
  if (r.error == Error::kUnmapped) {
    std::string character;
    cp437::AppendUtf8(r.unmapped, character);
    std::fprintf(stderr,
                 "notepull-config: %s: \"%s\" (U+%04X) has no code page 437 "
                 "form that the setup form takes (notepull keeps its texts "
                 "in code page 437)\n",
                 name, character.c_str(), static_cast<unsigned>(r.unmapped));
    return std::nullopt;
  }
  for (char c : r.text) {
    if (!screen::ModeAccepts(screen::InputAny, static_cast<std::uint8_t>(c))) {
      std::fprintf(stderr,
                   "notepull-config: %s: U+%04X is a control character, "
                   "which the setup form does not take either\n",
                   name, static_cast<unsigned>(static_cast<unsigned char>(c)));
      return std::nullopt;
    }
  }
  return r.text;
}

/// Prints the three settings stored in `exe`.
int Show(const char* arg) {
  std::optional<std::string> exe = ExeOf(arg);
  if (!exe) return Usage();
  bool found = false;
  config::Settings stored{};
  int code = RunQuietly([&] {
    const config::ConfigBlock& tags = config::LoadedConfig();
    files::ByteFile file;
    runtime::Check(file.Open(*exe, files::Access::kRead));
    found = config::SeekTag(file, tags.tag_a.view());
    std::size_t got = 0;
    if (found) {
      runtime::Check(file.Read(&stored.arj, sizeof stored.arj, got));
      found = config::SeekTag(file, tags.tag_b.view());
    }
    if (found) {
      runtime::Check(file.Read(&stored.pkunzip, sizeof stored.pkunzip, got));
      found = config::SeekTag(file, tags.tag_c.view());
    }
    if (found) {
      runtime::Check(
          file.Read(&stored.no_desc_text, sizeof stored.no_desc_text, got));
    }
    runtime::Check(file.Close());
  });
  if (code != 0) return Failed(arg, code);
  if (!found) {
    std::fprintf(stderr, "notepull-config: %s is not a notepull executable\n",
                 arg);
    return kRefused;
  }
  std::printf("ARJ path:     %s\nPKUNZIP path: %s\nNo FILE_ID.DIZ: %s\n",
              Printable(stored.arj.view()).c_str(),
              Printable(stored.pkunzip.view()).c_str(),
              Printable(stored.no_desc_text.view()).c_str());
  return kWritten;
}

/// What --copy-settings came to, short of a failed file operation.
enum class CarryOutcome {
  kCarried,
  kOldNotNotepull,
  kOldOtherLayout,
  kNeverConfigured,
  kNewRefused
};

/// Writes the slot records of the notepull `old_exe` into `new_exe`;
/// `failed_on` becomes `new_arg` once OLD has been read.
CarryOutcome CarryBlock(const std::string& old_exe, const std::string& new_exe,
                        const char* new_arg, const char*& failed_on) {
  const config::StoredConfig old = config::ReadStoredConfig(old_exe);
  if (old.status == config::StoredConfig::Status::kNoBlock) {
    return CarryOutcome::kOldNotNotepull;
  }
  if (old.status == config::StoredConfig::Status::kOtherLayout) {
    return CarryOutcome::kOldOtherLayout;
  }
  if (config::NeverConfigured(old.block)) {
    return CarryOutcome::kNeverConfigured;
  }
  failed_on = new_arg;
  const std::optional<std::uint32_t> expected = config::StampedExeSize(new_exe);
  if (!expected) return CarryOutcome::kNewRefused;
  if (config::WriteConfiguration(new_exe, config::SettingsOf(old.block),
                                 *expected) == config::ConfigWrite::kRefused) {
    return CarryOutcome::kNewRefused;
  }
  return CarryOutcome::kCarried;
}

/// Says what `outcome` means; the exit code.
int ReportCarry(CarryOutcome outcome, const char* old_arg,
                const char* new_arg) {
  switch (outcome) {
    case CarryOutcome::kCarried:
      return kWritten;
    case CarryOutcome::kOldNotNotepull:
      std::fprintf(stderr, "notepull-config: %s is not a notepull executable\n",
                   old_arg);
      return kRefused;
    case CarryOutcome::kOldOtherLayout:
      std::fprintf(stderr,
                   "notepull-config: the configuration block of %s is not "
                   "laid out as this notepull's (another version, or a "
                   "changed file): its settings are not carried\n",
                   old_arg);
      return kRefused;
    case CarryOutcome::kNeverConfigured:
      std::fprintf(stderr,
                   "notepull-config: %s was never configured: no settings "
                   "to carry\n",
                   old_arg);
      return kNothingToCarry;
    case CarryOutcome::kNewRefused:
      std::fprintf(stderr,
                   "notepull-config: %s is not a notepull executable as "
                   "built; left unchanged\n",
                   new_arg);
      return kRefused;
  }
  return kFailed;
}

/// Writes the three slot records of the notepull `old_arg` into the
/// notepull `new_arg`, byte for byte.  Refused when OLD's block is not laid
/// out as this build's (another version, a changed file) or NEW is not a
/// notepull as built; nothing to carry when OLD was never configured.
int CopySettings(const char* old_arg, const char* new_arg) {
  std::optional<std::string> old_exe = ExeOf(old_arg);
  std::optional<std::string> new_exe = ExeOf(new_arg);
  if (!old_exe || !new_exe) return Usage();
  CarryOutcome outcome = CarryOutcome::kCarried;
  const char* failed_on = old_arg;
  int code = RunQuietly(
      [&] { outcome = CarryBlock(*old_exe, *new_exe, new_arg, failed_on); });
  if (code != 0) return Failed(failed_on, code);
  return ReportCarry(outcome, old_arg, new_arg);
}

/// An archiver's path as given and in its stored form.
struct Archiver {
  const char* name;  // as the batch names it when it finds one missing
  const char* arg;
  const std::string* stored;
};

/// Whether both paths are absolute: the batch starts the archivers from the
/// directory it works in, where a relative path would name nothing.
bool PathsAbsolute(const std::array<Archiver, 2>& archivers) {
  for (const Archiver& archiver : archivers) {
    if (!std::filesystem::path(archiver.arg).is_absolute()) {
      std::fprintf(stderr,
                   "notepull-config: %s: Program not found! Give the "
                   "absolute path of the program.\n",
                   archiver.arg);
      return false;
    }
  }
  return true;
}

/// Whether both archivers can run, each that cannot named on standard error;
/// --force writes them anyway (a program installed later, a test's
/// deliberate failure), with a warning.
bool MayWrite(const std::array<Archiver, 2>& archivers, bool force) {
  bool runnable = true;
  for (const Archiver& archiver : archivers) {
    // A path that is not ASCII is looked up in its stored form, later.
    if (*archiver.stored != archiver.arg) continue;
    const std::string why = WhyNotRunnable(archiver.arg);
    if (why.empty()) continue;
    runnable = false;
    std::fprintf(stderr, "notepull-config: %s%s %s: %s: %s\n",
                 force ? "warning: " : "", archiver.name,
                 why == "no such file" ? "not found" : "cannot run",
                 archiver.arg, why.c_str());
  }
  if (!runnable && !force) {
    std::fprintf(stderr,
                 "notepull-config: nothing written; give the path of an "
                 "installed program (apt-get install arj unzip), or add "
                 "--force to write it anyway\n");
    return false;
  }
  return true;
}

/// Whether the three texts fit their slots; says so when not.
bool FitSlots(const std::string& arj, const std::string& pkunzip,
              const std::string& no_desc) {
  const config::Settings settings{};
  if (arj.size() > settings.arj.kCapacity ||
      pkunzip.size() > settings.pkunzip.kCapacity ||
      no_desc.size() > settings.no_desc_text.kCapacity) {
    std::fprintf(stderr,
                 "notepull-config: the paths hold at most %zu characters, "
                 "the text %zu\n",
                 settings.arj.kCapacity, settings.no_desc_text.kCapacity);
    return false;
  }
  return true;
}

/// The first archiver argument whose stored form names no file.  A path
/// stored in code page 437 is looked up byte for byte: one whose characters
/// are not ASCII names the UTF-8 file given only where the host's name is
/// in code page 437 too.  The form's F10 finds the same.
const char* FirstUnreachable(const std::array<Archiver, 2>& archivers) {
  for (const Archiver& archiver : archivers) {
    if (*archiver.stored != archiver.arg &&
        !file_ops::FileExists(*archiver.stored)) {
      return archiver.arg;
    }
  }
  return nullptr;
}

/// Writes `settings` into the notepull `exe` (`exe_arg` as given), once
/// the archivers' stored forms name files; the exit code.
int WriteSettings(const char* exe_arg, const std::string& exe,
                  const std::array<Archiver, 2>& archivers,
                  const config::Settings& settings) {
  std::optional<config::ConfigWrite> result;
  const char* unreachable = nullptr;
  int code = RunQuietly([&] {
    unreachable = FirstUnreachable(archivers);
    if (unreachable != nullptr) return;
    {
      // A file that cannot be read is a failure, not a refusal.
      files::ByteFile file;
      runtime::Check(file.Open(exe, files::Access::kRead));
    }
    // The file's own stamp stands for the size it was built with.
    std::optional<std::uint32_t> expected = config::StampedExeSize(exe);
    result = expected ? config::WriteConfiguration(exe, settings, *expected)
                      : config::ConfigWrite::kRefused;
  });
  if (unreachable != nullptr) {
    std::fprintf(stderr,
                 "notepull-config: %s: Program not found! notepull keeps "
                 "its paths in code page 437 and looks them up byte for "
                 "byte, so a name that is not ASCII in UTF-8 is not found; "
                 "give a path of ASCII characters (a symbolic link to the "
                 "program will do).\n",
                 unreachable);
    return kUsage;
  }
  if (code != 0 || !result) return Failed(exe_arg, code);
  if (*result == config::ConfigWrite::kRefused) {
    std::fprintf(stderr,
                 "notepull-config: %s is not a notepull executable as built "
                 "(its size or its configuration tags differ); left "
                 "unchanged\n",
                 exe_arg);
    return kRefused;
  }
  return kWritten;
}

/// notepull-config [--force] EXE ARJPATH PKUNZIPPATH NODESCTEXT.
int Configure(char** argv, bool force) {
  std::optional<std::string> arj = StoredFormOf("ARJPATH", argv[2]);
  std::optional<std::string> pkunzip = StoredFormOf("PKUNZIPPATH", argv[3]);
  std::optional<std::string> no_desc = StoredFormOf("NODESCTEXT", argv[4]);
  if (!arj || !pkunzip || !no_desc) return kUsage;
  const std::array<Archiver, 2> archivers{
      {{"ARJ", argv[2], &*arj}, {"PKUNZIP", argv[3], &*pkunzip}}};
  if (!PathsAbsolute(archivers) || !MayWrite(archivers, force) ||
      !FitSlots(*arj, *pkunzip, *no_desc)) {
    return kUsage;
  }
  std::optional<std::string> exe = ExeOf(argv[1]);
  if (!exe) return Usage();
  config::Settings settings{};
  SetSlot(settings.arj, *arj);
  SetSlot(settings.pkunzip, *pkunzip);
  SetSlot(settings.no_desc_text, *no_desc);
  return WriteSettings(argv[1], *exe, archivers, settings);
}

}  // namespace

int main(int argc, char** argv) {
  // --force before the four arguments writes archivers that cannot run.
  const bool force = argc > 1 && std::string_view(argv[1]) == "--force";
  if (force) {
    --argc;
    ++argv;
  }
  const std::string_view first = argc > 1 ? argv[1] : "";
  if (argc == 2 && (first == "--help" || first == "-h")) {
    std::fputs(kUsageText, stdout);
    return kWritten;
  }
  if (argc == 2 && first == "--version") {
    std::printf("notepull-config (NOTEPULL) %s\n", NOTEPULL_VERSION);
    return kWritten;
  }
  if (force && first.starts_with("--")) return Usage();
  if (argc == 3 && first == "--show") return Show(argv[2]);
  if (argc == 4 && first == "--copy-settings") {
    return CopySettings(argv[2], argv[3]);
  }
  if (argc != 5) return Usage();
  return Configure(argv, force);
}

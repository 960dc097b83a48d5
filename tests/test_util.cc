#include "tests/test_util.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "screen/screen_png.h"

namespace testing_util {

std::string TempRoot() {
  const char* dir = std::getenv("TMPDIR");
  if (dir != nullptr && dir[0] == '/') return dir;
  return "/tmp";
}

TempDir::TempDir() {
  std::string pattern = TempRoot() + "/notepull-test-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  // Open to pass through: a batch run as root runs its archivers as
  // another user, who must reach the programs and scripts kept here.
  chmod(pattern.c_str(), 0755);
  path_ = pattern;
}

namespace {

// The directory of ShortPathCopy, removed at exit by the process that made
// it (not by forked children that happen to run the exit handlers).
class ShortDir {
 public:
  ShortDir() : owner_(getpid()) {
    // Room for the copy's "/N-name" in the 50 characters of a slot.
    std::string pattern = TempRoot() + "/np-XXXXXX";
    if (pattern.size() > 26) pattern = "/tmp/np-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("mkdtemp " + pattern + " failed");
    }
    chmod(pattern.c_str(), 0755);  // as TempDir's
    path_ = pattern;
  }
  ~ShortDir() {
    std::error_code ec;
    if (getpid() == owner_) std::filesystem::remove_all(path_, ec);
  }
  ShortDir(const ShortDir&) = delete;
  ShortDir& operator=(const ShortDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  pid_t owner_;
  std::string path_;
};

}  // namespace

std::string ShortPathCopy(const std::string& program) {
  static ShortDir dir;
  static std::map<std::string, std::string> copies;
  auto [it, added] = copies.emplace(program, "");
  if (added) {
    it->second = dir.path() + "/" + std::to_string(copies.size()) + "-" +
                 std::filesystem::path(program).filename().string();
    std::filesystem::copy_file(program, it->second);
  }
  return it->second;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Read-only files and directories must not stop the clean-up.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       it != std::filesystem::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec)) {
      std::filesystem::permissions(it->path(),
                                   std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
    }
  }
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::operator/(const std::string& name) const {
  return path_ + "/" + name;
}

std::string DizSegment(std::string line) {
  line.resize(40, ' ');
  std::replace(line.begin(), line.end(), ' ', '\xFF');
  return line;
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in),
                     std::istreambuf_iterator<char>());
}

std::string JoinedLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

std::string WithoutCountsLine(const std::string& printed) {
  for (const std::string end : {"Program ended.\r\n", "Program ended.\n"}) {
    const std::size_t at = printed.rfind(end);
    if (at == std::string::npos || at == 0) continue;
    // The line before ends at `at`; its start is after the line end before.
    const std::size_t before =
        at < 2 ? std::string::npos : printed.rfind('\n', at - 2);
    const std::size_t start = before == std::string::npos ? 0 : before + 1;
    const std::string line = printed.substr(start, at - start);
    if (line.find(" described, ") != std::string::npos ||
        line.starts_with("No file matches ")) {
      return printed.substr(0, start) + printed.substr(at);
    }
  }
  return printed + "(no line of counts)";
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

bool PathExists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::symlink_status(path, ec).type() !=
         std::filesystem::file_type::not_found;
}

bool WaitForPath(const std::string& path, int timeout_ms) {
  const auto until =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!PathExists(path) && std::chrono::steady_clock::now() < until) {
    SleepMicroseconds(1000);
  }
  return PathExists(path);
}

ScopedChdir::ScopedChdir(const std::string& dir) {
  char buffer[PATH_MAX];
  if (getcwd(buffer, sizeof buffer) != nullptr) saved_ = buffer;
  if (chdir(dir.c_str()) != 0) throw std::runtime_error("chdir " + dir);
}

ScopedChdir::~ScopedChdir() {
  if (!saved_.empty() && chdir(saved_.c_str()) != 0) {
  }
}

ForkedChild::ForkedChild(const std::function<void()>& body) {
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    int code = 0;
    try {
      body();
    } catch (...) {
      code = 1;
    }
    _exit(code);
  }
}

ForkedChild::~ForkedChild() {
  if (pid_ > 0) Kill();
}

void ForkedChild::Signal(int signal) {
  if (pid_ > 0) kill(pid_, signal);
}

void ForkedChild::Kill() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  Wait();
}

int ForkedChild::Wait() {
  if (pid_ > 0) {
    while (waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }
  return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

std::unique_ptr<ForkedChild> StartWithoutTerminal(
    const std::vector<std::string>& argv, const std::string& dir,
    const std::string& out) {
  // Everything the child needs is made before the fork.
  std::vector<std::string> args = argv;
  std::vector<char*> pointers;
  pointers.reserve(args.size() + 1);
  for (std::string& arg : args) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  return std::make_unique<ForkedChild>([&] {
    int null = open("/dev/null", O_RDONLY);
    int file = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (chdir(dir.c_str()) != 0 || null < 0 || file < 0) _exit(126);
    dup2(null, 0);
    dup2(file, 1);
    dup2(file, 2);
    signal(SIGINT, SIG_DFL);
    execv(pointers[0], pointers.data());
    _exit(127);
  });
}

OrphanCollector::OrphanCollector() { prctl(PR_SET_CHILD_SUBREAPER, 1); }

OrphanCollector::~OrphanCollector() { prctl(PR_SET_CHILD_SUBREAPER, 0); }

void OrphanCollector::CollectAll() {
  const auto until =
      std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int status;
  while (std::chrono::steady_clock::now() < until) {
    pid_t pid = waitpid(-1, &status, WNOHANG);
    if (pid < 0) return;  // no children left
    if (pid == 0) SleepMicroseconds(2000);
  }
}

void SleepMicroseconds(long microseconds) {
  struct timespec ts;
  ts.tv_sec = microseconds / 1000000;
  ts.tv_nsec = (microseconds % 1000000) * 1000;
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

namespace {

void Put16(std::string& out, std::uint32_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}

void Put32(std::string& out, std::uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

// The traditional PKWARE encryption's keys.
class ZipCryptoKeys {
 public:
  explicit ZipCryptoKeys(const std::string& password) {
    for (char c : password) Update(static_cast<unsigned char>(c));
  }
  unsigned char Encrypt(unsigned char plain) {
    const unsigned char cipher = plain ^ Stream();
    Update(plain);
    return cipher;
  }
  unsigned char Decrypt(unsigned char cipher) {
    const unsigned char plain = cipher ^ Stream();
    Update(plain);
    return plain;
  }

 private:
  static std::uint32_t CrcByte(std::uint32_t crc, unsigned char b) {
    crc ^= b;
    for (int k = 0; k < 8; ++k)
      crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    return crc;
  }
  unsigned char Stream() const {
    const std::uint32_t t = (k2_ | 2) & 0xFFFF;
    return static_cast<unsigned char>(((t * (t ^ 1)) >> 8) & 0xFF);
  }
  void Update(unsigned char b) {
    k0_ = CrcByte(k0_, b);
    k1_ = (k1_ + (k0_ & 0xFF)) * 134775813u + 1;
    k2_ = CrcByte(k2_, static_cast<unsigned char>(k1_ >> 24));
  }
  std::uint32_t k0_ = 0x12345678;
  std::uint32_t k1_ = 0x23456789;
  std::uint32_t k2_ = 0x34567890;
};

// `bytes` encrypted with `m.password` behind a header whose last byte is
// the check byte (the CRC's high byte), the first header tried from a
// fixed start that makes `m.wrong_password`'s check fail or pass as asked.
std::string Encrypted(const ZipMember& m, std::uint32_t crc) {
  const auto check = static_cast<unsigned char>(crc >> 24);
  for (std::uint32_t seed = 0;; ++seed) {
    std::string header(12, '\0');
    for (std::size_t i = 0; i < 11; ++i) {
      header[i] = static_cast<char>((seed * 2654435761u >> (i % 4 * 8)) + i);
    }
    header[11] = static_cast<char>(check);
    ZipCryptoKeys keys(m.password);
    std::string out;
    for (char c : header) {
      out += static_cast<char>(keys.Encrypt(static_cast<unsigned char>(c)));
    }
    ZipCryptoKeys wrong(m.wrong_password);
    unsigned char last = 0;
    for (char c : out) last = wrong.Decrypt(static_cast<unsigned char>(c));
    if ((last == check) != m.wrong_password_passes) continue;
    for (char c : m.bytes) {
      out += static_cast<char>(keys.Encrypt(static_cast<unsigned char>(c)));
    }
    return out;
  }
}

}  // namespace

std::string StoredZip(const std::vector<ZipMember>& members) {
  constexpr std::uint32_t kDosTime = (12 << 11) | (0 << 5);
  constexpr std::uint32_t kDosDate = ((1996 - 1980) << 9) | (6 << 5) | 1;
  std::string out;
  std::string directory;
  for (const ZipMember& m : members) {
    const std::uint32_t offset = static_cast<std::uint32_t>(out.size());
    const std::uint32_t crc = screen::Crc32(m.bytes);
    const std::uint32_t size = static_cast<std::uint32_t>(m.bytes.size());
    const bool encrypted = !m.password.empty();
    const std::string data = encrypted ? Encrypted(m, crc) : m.bytes;
    const auto stored = static_cast<std::uint32_t>(data.size());
    const std::uint32_t name_size = static_cast<std::uint32_t>(m.name.size());
    // Encryption needs version 2.0 and flag bit 0.
    const std::uint32_t version = encrypted ? 20 : 10;
    const std::uint32_t flags = encrypted ? 1 : 0;
    Put32(out, 0x04034b50);
    Put16(out, version);  // version needed
    Put16(out, flags);
    Put16(out, 0);  // stored
    Put16(out, kDosTime);
    Put16(out, kDosDate);
    Put32(out, crc);
    Put32(out, stored);
    Put32(out, size);
    Put16(out, name_size);
    Put16(out, 0);
    out += m.name;
    out += data;

    Put32(directory, 0x02014b50);
    // Made by: Unix (3) when a Unix mode is recorded, else MS-DOS (0).
    Put16(directory, (m.unix_mode != 0 ? 3u << 8 : 0u) | 20);
    Put16(directory, version);
    Put16(directory, flags);
    Put16(directory, 0);
    Put16(directory, kDosTime);
    Put16(directory, kDosDate);
    Put32(directory, crc);
    Put32(directory, stored);
    Put32(directory, size);
    Put16(directory, name_size);
    Put16(directory, 0);  // extra
    Put16(directory, 0);  // comment
    Put16(directory, 0);  // disk
    Put16(directory, 0);  // internal attributes
    Put32(directory, (m.unix_mode << 16) | m.dos_attributes);
    Put32(directory, offset);
    directory += m.name;
  }
  const std::uint32_t directory_offset = static_cast<std::uint32_t>(out.size());
  out += directory;
  Put32(out, 0x06054b50);
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, static_cast<std::uint32_t>(members.size()));
  Put16(out, static_cast<std::uint32_t>(members.size()));
  Put32(out, static_cast<std::uint32_t>(directory.size()));
  Put32(out, directory_offset);
  Put16(out, 0);
  return out;
}

bool MakeZip(const std::string& stage_dir, const std::string& archive,
             const std::string& member, const std::string& bytes,
             const std::string& options, std::filesystem::perms mode) {
  const std::string staged = stage_dir + "/" + member;
  WriteFileBytes(staged, bytes);
  std::filesystem::permissions(staged, mode);
  return Sh(stage_dir, "zip -q " + options + " " + Quoted(archive) + " " +
                           Quoted(member) + " && rm -f " + Quoted(member));
}

bool MakeArj(const std::string& stage_dir, const std::string& archive,
             const std::string& member, const std::string& bytes) {
  WriteFileBytes(stage_dir + "/" + member, bytes);
  return Sh(stage_dir, "arj a -i -y " + Quoted(archive) + " " + Quoted(member) +
                           " >/dev/null && rm -f " + Quoted(member));
}

ScopedTmpfs::ScopedTmpfs(const std::string& dir, std::size_t bytes,
                         std::size_t inodes)
    : dir_(dir) {
  // Once per process: a mount namespace of its own, whose mounts do not
  // reach the host.
  static int namespace_error = [] {
    if (unshare(CLONE_NEWNS) != 0) return errno;
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      return errno;
    }
    return 0;
  }();
  if (namespace_error != 0) {
    error_ =
        std::string("no mount namespace: ") + std::strerror(namespace_error);
    return;
  }
  std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
  if (inodes != 0) options += ",nr_inodes=" + std::to_string(inodes);
  if (mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
            options.c_str()) != 0) {
    error_ = std::string("cannot mount tmpfs: ") + std::strerror(errno);
    return;
  }
  mounted_ = true;
}

ScopedTmpfs::~ScopedTmpfs() {
  if (mounted_) umount2(dir_.c_str(), MNT_DETACH);
}

bool ScopedTmpfs::MakeReadOnly() {
  return mounted_ &&
         mount(nullptr, dir_.c_str(), nullptr,
               MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) == 0;
}

void ScopedTmpfs::Fill(const std::string& name, std::size_t spare) {
  const std::string path = dir_ + "/" + name;
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot create " + path);
  static const std::string kBlock(4096, '\0');
  off_t size = 0;
  for (;;) {
    ssize_t n = write(fd, kBlock.data(), kBlock.size());
    if (n <= 0) break;
    size += n;
  }
  off_t keep = size - static_cast<off_t>(spare / 4096 * 4096);
  if (ftruncate(fd, keep < 0 ? 0 : keep) != 0) {
    close(fd);
    throw std::runtime_error("cannot cut " + path);
  }
  close(fd);
}

void ScopedTmpfs::FillInodes(const std::string& prefix, std::size_t spare) {
  std::vector<std::string> made;
  for (;;) {
    std::string path = dir_ + "/" + prefix + std::to_string(made.size());
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) break;
    close(fd);
    made.push_back(std::move(path));
  }
  for (std::size_t i = 0; i < spare && !made.empty(); ++i) {
    unlink(made.back().c_str());
    made.pop_back();
  }
}

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

bool Sh(const std::string& dir, const std::string& command) {
  std::string line = "cd " + Quoted(dir) + " && (" + command + ")";
  int status = std::system(line.c_str());
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace testing_util

// without_o_tmpfile PROGRAM [ARG...]: runs PROGRAM as if every file system lacked unnamed files. A seccomp filter
// makes each open with O_TMPFILE fail with EOPNOTSUPP, as on a file system without them (NFS, vfat, FUSE), and
// openat2 fail with ENOSYS; nothing else changes. The tests run qxenv through it to take its fallback path with the
// binary users run, without a switch in the tool itself. Exits 77 (skipped) where no such filter can be set.
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int kSkip = 77;

#if defined(__x86_64__)
constexpr unsigned kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kArch = AUDIT_ARCH_AARCH64;
#else
constexpr unsigned kArch = 0;
#endif

// The flag bit that makes an open O_TMPFILE; glibc's __O_TMPFILE includes O_DIRECTORY, which plain opens of
// folders have too.
constexpr unsigned kTmpfileBit = __O_TMPFILE & ~O_DIRECTORY;

// The low 32 bits of argument `n` (little-endian), where open's flags are.
constexpr unsigned arg_low(unsigned n) { return offsetof(seccomp_data, args) + 8 * n; }

sock_filter statement(unsigned short code, unsigned k) { return BPF_STMT(code, k); }
sock_filter jump(unsigned short code, unsigned k, unsigned char jt, unsigned char jf) {
  return BPF_JUMP(code, k, jt, jf);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: without_o_tmpfile PROGRAM [ARG...]\n");
    return 2;
  }
  if (kArch == 0) {
    std::fprintf(stderr, "without_o_tmpfile: not built for this architecture\n");
    return kSkip;
  }
  const unsigned allow = SECCOMP_RET_ALLOW;
  const unsigned no_tmpfile = SECCOMP_RET_ERRNO | (EOPNOTSUPP & SECCOMP_RET_DATA);
  const unsigned no_openat2 = SECCOMP_RET_ERRNO | (ENOSYS & SECCOMP_RET_DATA);
  std::vector<sock_filter> filter{
      statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      jump(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
      statement(BPF_RET | BPF_K, allow),
      statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      // openat(dirfd, path, flags, mode): flags are argument 2. Another call jumps on to the next check.
      jump(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat, 0, 4),
      statement(BPF_LD | BPF_W | BPF_ABS, arg_low(2)),
      jump(BPF_JMP | BPF_JSET | BPF_K, kTmpfileBit, 0, 1),
      statement(BPF_RET | BPF_K, no_tmpfile),
      statement(BPF_RET | BPF_K, allow),
  };
  // From here the accumulator holds the system call's number again.
  filter.push_back(statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
#ifdef SYS_open
  // open(path, flags, mode): flags are argument 1.
  filter.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, SYS_open, 0, 4));
  filter.push_back(statement(BPF_LD | BPF_W | BPF_ABS, arg_low(1)));
  filter.push_back(jump(BPF_JMP | BPF_JSET | BPF_K, kTmpfileBit, 0, 1));
  filter.push_back(statement(BPF_RET | BPF_K, no_tmpfile));
  filter.push_back(statement(BPF_RET | BPF_K, allow));
  filter.push_back(statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
#endif
#ifdef SYS_openat2
  filter.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat2, 0, 1));
  filter.push_back(statement(BPF_RET | BPF_K, no_openat2));
#endif
  filter.push_back(statement(BPF_RET | BPF_K, allow));

  const sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program, 0, 0) != 0) {
    std::fprintf(stderr, "without_o_tmpfile: no seccomp filter: %s\n", std::strerror(errno));
    return kSkip;
  }
  ::execvp(argv[1], argv + 1);
  std::fprintf(stderr, "without_o_tmpfile: cannot run %s: %s\n", argv[1], std::strerror(errno));
  return 127;
}

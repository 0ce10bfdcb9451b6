/*
 * Looks for the holder in two passes and stops at the first hit. The lock table is matched by the
 * device node's identity, and the slower walk over the processes' open descriptors runs only when
 * that gives pid 0. Both passes skip the calling process, and a file or directory that cannot be
 * read counts as no match. The name is looked up last, from the pid found.
 */
#include "link/lock_holder.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

namespace brantel {
namespace {

std::string ProcessName(const std::string& procfs_root, int pid) {
  std::ifstream in(procfs_root + "/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

// Parses "MAJ:MIN:INODE" (major and minor in hex, inode in decimal).
bool ParseLockId(const std::string& text, unsigned* major_out, unsigned* minor_out,
                 unsigned long long* inode) {
  unsigned maj = 0;
  unsigned min = 0;
  unsigned long long ino = 0;
  char tail = 0;
  // The extra %c catches trailing characters: "00:05:3" converts three fields and passes,
  // "00:05:3x" converts four and is rejected.
  if (std::sscanf(text.c_str(), "%x:%x:%llu%c", &maj, &min, &ino, &tail) != 3) return false;
  *major_out = maj;
  *minor_out = min;
  *inode = ino;
  return true;
}

int LockOwner(const std::string& procfs_root, const struct stat& st) {
  std::ifstream in(procfs_root + "/locks");
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    // "1: FLOCK ADVISORY WRITE 1234 00:05:3 0 EOF"; "->" marks a waiter.
    if (w.size() < 6 || w[1] == "->") continue;
    unsigned maj = 0;
    unsigned min = 0;
    unsigned long long ino = 0;
    if (!ParseLockId(w[5], &maj, &min, &ino)) continue;
    // st_dev is the filesystem the device node lies on, not the device it stands for (st_rdev);
    // the lock table identifies the locked file by that and its inode.
    if (maj != major(st.st_dev) || min != minor(st.st_dev) || ino != st.st_ino) continue;
    const int pid = std::atoi(w[4].c_str());
    // An entry without a positive pid, or our own, does not end the search; a later line may name
    // another owner.
    if (pid > 0 && pid != getpid()) return pid;
  }
  return 0;
}

bool IsNumber(const char* name) {
  if (*name == '\0') return false;
  for (const char* p = name; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return false;
  }
  return true;
}

int DescriptorOwner(const std::string& procfs_root, const std::string& target) {
  std::unique_ptr<DIR, int (*)(DIR*)> proc(opendir(procfs_root.c_str()), closedir);
  if (!proc) return 0;
  while (dirent* entry = readdir(proc.get())) {
    // Process directories are all digits; this drops ".", "..", "self" and the like.
    if (!IsNumber(entry->d_name)) continue;
    const int pid = std::atoi(entry->d_name);
    if (pid == getpid()) continue;
    const std::string fd_dir = procfs_root + "/" + entry->d_name + "/fd";
    std::unique_ptr<DIR, int (*)(DIR*)> fds(opendir(fd_dir.c_str()), closedir);
    if (!fds) continue;  // another user's process: not visible
    while (dirent* fd = readdir(fds.get())) {
      if (!IsNumber(fd->d_name)) continue;
      char link[PATH_MAX];
      const ssize_t n = readlink((fd_dir + "/" + fd->d_name).c_str(), link, sizeof link - 1);
      if (n <= 0) continue;
      // readlink adds no terminator, so the length comes from n.
      if (std::string(link, static_cast<std::size_t>(n)) == target) return pid;
    }
  }
  return 0;
}

}  // namespace

DeviceHolder FindDeviceHolder(const std::string& device, const std::string& procfs_root) {
  DeviceHolder holder;
  struct stat st {};
  // stat follows symbolic links, so an alias of the device yields the node's own inode.
  if (stat(device.c_str(), &st) == 0) holder.pid = LockOwner(procfs_root, st);
  if (holder.pid == 0) {
    // The descriptor links name the device by its real path.
    char real[PATH_MAX];
    const std::string target = realpath(device.c_str(), real) != nullptr ? real : device;
    holder.pid = DescriptorOwner(procfs_root, target);
  }
  if (holder.pid != 0) holder.name = ProcessName(procfs_root, holder.pid);
  return holder;
}

}  // namespace brantel

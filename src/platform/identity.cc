/*
 * Decides which user and group the process works as, and says whose a file is when it cannot be
 * kept that way. TakeStationOwner may turn a root process into the directory's owner and clears
 * the cached ids, so it belongs before other work. The ids are then looked up once, on first use,
 * and KeepOwnerError compares a file's owner and group with them.
 */
#include "platform/identity.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/syscalls.h"

namespace {

// getpwuid_r and getgrgid_r want a buffer of a size the system suggests.
std::vector<char> LookupBuffer(int which) {
  // sysconf gives -1 when it has no suggestion; 16384 bytes are used then.
  const long size = sysconf(which);
  return std::vector<char>(size > 0 ? static_cast<size_t>(size) : 16384);
}

}  // namespace

std::string UserName(uid_t uid) {
  std::vector<char> buf = LookupBuffer(_SC_GETPW_R_SIZE_MAX);
  struct passwd pw, *found = nullptr;
  // An unknown id is a return of 0 with |found| null, so both are checked. The name lies in |buf|
  // and is copied out by the return.
  if (getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) == 0 && found) return found->pw_name;
  return std::to_string(uid);
}

std::string GroupName(gid_t gid) {
  std::vector<char> buf = LookupBuffer(_SC_GETGR_R_SIZE_MAX);
  struct group gr, *found = nullptr;
  if (getgrgid_r(gid, &gr, buf.data(), buf.size(), &found) == 0 && found) return found->gr_name;
  return std::to_string(gid);
}

namespace {

// The ids of WorkingUser and WorkingGroup, once looked up.
struct WorkingIds {
  bool known = false;
  uid_t user = 0;
  gid_t group = 0;
};
WorkingIds gWorking;

const WorkingIds& Working() {
  if (!gWorking.known) {
    gWorking.user = geteuid();
    gWorking.group = getegid();
    gWorking.known = true;
  }
  return gWorking;
}

}  // namespace

uid_t WorkingUser() { return Working().user; }
gid_t WorkingGroup() { return Working().group; }

std::string RunningUserName() { return UserName(WorkingUser()); }

int KeepOwnerError(uid_t owner, gid_t group) {
  const uid_t me = WorkingUser();
  if (me == 0) return 0;
  // The owner is judged before the group, so a file with both foreign is reported by its owner.
  if (owner != me) return kErrorNotOwner;
  if (group == WorkingGroup()) return 0;
  // With size 0 getgroups only counts the supplementary groups; the second call fetches them.
  const int count = getgroups(0, nullptr);
  std::vector<gid_t> groups(count > 0 ? static_cast<size_t>(count) : 0);
  if (count > 0 && getgroups(count, groups.data()) == count)
    for (gid_t g : groups)
      if (g == group) return 0;
  return kErrorNotGroup;
}

// Any |error| but kErrorNotOwner is worded as a group matter, so call it only after a nonzero
// result.
std::string KeepOwnerText(const std::string& path, int error, uid_t owner, gid_t group) {
  const std::string file = path.empty() ? "" : path + " ";
  if (error == kErrorNotOwner) {
    const std::string user = UserName(owner);
    return file + "belongs to " + user + "; run PENMARK as " + user;
  }
  const std::string name = GroupName(group);
  return file + "belongs to group " + name + "; run PENMARK as a member of " + name;
}

bool TakeStationOwner(const std::string& dir, uid_t* owner, int* error) {
  *owner = static_cast<uid_t>(-1);
  gWorking.known = false;  // looked up again after any change here
  if (geteuid() != 0) return true;
  struct stat st;
  const std::string path = dir.empty() ? "." : dir;
  if (stat(path.c_str(), &st) != 0) {
    // A station that is not there is said where the run looks for it.
    if (IsMissingFile(errno)) return true;
    *error = errno;
    return false;
  }
  if (st.st_uid == 0) return true;
  std::vector<char> buf = LookupBuffer(_SC_GETPW_R_SIZE_MAX);
  struct passwd pw, *found = nullptr;
  // A failed lookup and an id without a name both leave |found| null; the directory's own group is
  // used then.
  getpwuid_r(st.st_uid, &pw, buf.data(), buf.size(), &found);
  const gid_t gid = found ? found->pw_gid : st.st_gid;
  *owner = st.st_uid;
  // Groups first, while this process may still change them.
  const bool groups = found ? initgroups(found->pw_name, gid) == 0 : setgroups(1, &gid) == 0;
  // Called by root, setuid replaces the real, effective and saved ids together, so it has to come
  // last: setgid to another group would be refused after it.
  if (!groups || setgid(gid) != 0 || setuid(st.st_uid) != 0) {
    *error = errno;
    return false;
  }
  // For good: root cannot be had back.
  if (setuid(0) == 0 || geteuid() != st.st_uid || getuid() != st.st_uid) {
    *error = EPERM;
    return false;
  }
  return true;
}

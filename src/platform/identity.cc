#include "platform/identity.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/syscalls.h"
#include "platform/user_names.h"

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
  KnownUser user;
  const bool known = LookUpUser(st.st_uid, &user);
  const gid_t gid = known ? user.group : st.st_gid;
  *owner = st.st_uid;
  // Groups first, while this process may still change them.
  const bool groups = known ? initgroups(user.name.c_str(), gid) == 0 : setgroups(1, &gid) == 0;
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

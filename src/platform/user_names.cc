/*
 * Looks up users and groups with the reentrant calls, each with a buffer from LookupBuffer;
 * UserName and GroupName fall back to the id in decimal.
 */
#include "platform/user_names.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace {

// getpwuid_r and getgrgid_r want a buffer of a size the system suggests.
std::vector<char> LookupBuffer(int which) {
  const long size = sysconf(which);
  // sysconf gives -1 when it has no limit to tell.
  return std::vector<char>(size > 0 ? static_cast<size_t>(size) : 16384);
}

}  // namespace

bool LookUpUser(uid_t uid, KnownUser* user) {
  std::vector<char> buf = LookupBuffer(_SC_GETPW_R_SIZE_MAX);
  struct passwd pw, *found = nullptr;
  // An id without an entry returns 0 with |found| null, so both are checked.
  if (getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) != 0 || !found) return false;
  user->name = found->pw_name;
  user->group = found->pw_gid;
  return true;
}

std::string UserName(uid_t uid) {
  KnownUser user;
  return LookUpUser(uid, &user) ? user.name : std::to_string(uid);
}

std::string GroupName(gid_t gid) {
  std::vector<char> buf = LookupBuffer(_SC_GETGR_R_SIZE_MAX);
  struct group gr, *found = nullptr;
  if (getgrgid_r(gid, &gr, buf.data(), buf.size(), &found) == 0 && found) return found->gr_name;
  return std::to_string(gid);
}

// The names the system has for users and groups.
#ifndef PENMARK_PLATFORM_USER_NAMES_H_
#define PENMARK_PLATFORM_USER_NAMES_H_

#include <sys/types.h>

#include <string>

// The name of |uid| (or |gid|) as the system has it, or the number.
std::string UserName(uid_t uid);
std::string GroupName(gid_t gid);

// The user |uid| as the system knows it: its name and its group. False when
// it has no entry.
struct KnownUser {
  std::string name;
  gid_t group = 0;
};
bool LookUpUser(uid_t uid, KnownUser* user);

#endif  // PENMARK_PLATFORM_USER_NAMES_H_

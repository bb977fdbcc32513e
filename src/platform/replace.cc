#include "platform/replace.h"

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>

#include "platform/identity.h"
#include "platform/lock.h"
#include "platform/process.h"
#include "platform/syscalls.h"
#include "platform/writers.h"

namespace {

bool Fail(int* error, int code) {
  *error = code;
  return false;
}

bool Fail(FileReplace* r, int code) {
  r->error = code;
  return false;
}

// The file of |st| is the one of |read|, with the same size and
// modification time.
bool SameAsRead(const FileStamp& read, const struct stat& st) {
  const FileStamp now = StampOf(st);
  return read.id == now.id && read.size == now.size && read.modifiedNs == now.modifiedNs;
}

// The target is still the file that was read: the same file at its name,
// with the same size and times. 0; kErrorGone when no file or another one
// has its name, kErrorChanged when it changed; or the errno when it cannot
// be looked at.
int TargetUnchanged(const FileReplace& r) {
  struct stat st;
  if (fstatat(r.dir->fd, r.targetName.c_str(), &st, 0) != 0)
    return IsMissingFile(errno) ? kErrorGone : errno;
  const FileStamp now = StampOf(st);
  if (now.id != r.progress.check.expected.id) return kErrorGone;
  return now == r.progress.check.expected ? 0 : kErrorChanged;
}

// A read lease on the open file |fd|: while it is held, another process that
// opens the file for writing waits, and the lease tells of it. kBusy when a
// process has it open for writing now; kNone where leases cannot be had
// (another owner, a file system without them).
enum class Lease { kHeld, kBusy, kNone };

Lease TakeReadLease(int fd) {
  if (fd < 0) return Lease::kNone;
  ClearLeaseBreak();
  if (fcntl(fd, F_SETLEASE, F_RDLCK) == 0) return Lease::kHeld;
  return errno == EAGAIN ? Lease::kBusy : Lease::kNone;
}

// The new file is as it was written: no host wrote into it while it had
// the target's name. One that cannot be looked at counts as written into.
bool NewFileAsWritten(const FileReplace& r) {
  struct stat st;
  const FileReplace::Progress& p = r.progress;
  return p.writtenKnown && fstat(p.temp, &st) == 0 && SameAsRead(p.written, st);
}

// The old file at the temporary name is as it was read: the same file,
// with the same size and modification time.
bool OldFileAsRead(const FileReplace& r) {
  struct stat st;
  return fstatat(r.dir->fd, r.tempName.c_str(), &st, 0) == 0 &&
         SameAsRead(r.progress.check.expected, st);
}

// A writer waits for the old file (under the lease): one that tried to open
// it without waiting broke the lease but does not wait. Where the system
// does not tell, one that broke it may.
bool WriterWaits(const FileReplace& r) {
  return r.progress.leaseHeld && LeaseBreakNoted() && LeaseWaiters(r.progress.check.readFd) != 0;
}

bool Exchange(const FileReplace& r) {
  return renameat2(r.dir->fd, r.tempName.c_str(), r.dir->fd, r.targetName.c_str(),
                   RENAME_EXCHANGE) == 0;
}

void RemoveTemporaryName(const FileReplace& r) { unlinkat(r.dir->fd, r.tempName.c_str(), 0); }

// Keeps what stands at the temporary name as kRescueName, never to be
// removed: a host wrote into it. kErrorTwoWriters, or the errno when it
// cannot be kept.
int Rescue(FileReplace* r) {
  const int dirFd = r->dir->fd;
  // Whatever happens now, the temporary name holds no file of this replace
  // to remove.
  r->progress.created = false;
  std::string name = kRescueName;
  for (char n = '1'; renameat2(dirFd, r->tempName.c_str(), dirFd, name.c_str(), RENAME_NOREPLACE) != 0;
       ++n) {
    if (errno != EEXIST || n > '9') return errno;
    name.back() = n;  // PENMARK.OL1 to PENMARK.OL9 when one is kept already
  }
  return kErrorTwoWriters;
}

// Which file has the target's name once a swap is done with.
enum class Stands {
  kNew,         // the new text (and, with |r->error| kErrorTwoWriters, the old one rescued)
  kOld,         // the old file is back: the target has not changed
  kNewOnlyKept  // the old file is back, and the new one, written into, is rescued
};

// The old file is swapped out, and a writer came for it (or it changed):
// it goes back to the target's name, and the new one goes, when nobody
// wrote into the new one meanwhile. A new file that a host wrote into while
// it had the name keeps it, even in the moment of the swap back (they swap
// again); when the host wrote into the old one too (it changed, or a writer
// waits for it), the old one is kept as kRescueName, never removed. 0 with
// |*stands|, or the errno of a swap or a rescue that failed.
int PutBackUnlessWrittenInto(FileReplace* r, Stands* stands) {
  if (NewFileAsWritten(*r) && Exchange(*r)) {
    if (NewFileAsWritten(*r)) {
      RemoveTemporaryName(*r);  // ours, untouched: it goes
      r->progress.created = false;
      *stands = Stands::kOld;
      return 0;
    }
    // A host reached the new file the moment before it went back: it stays.
    if (!Exchange(*r)) {
      // The old one has the name; the new one, written into, is kept.
      const int rescued = Rescue(r);
      *stands = Stands::kNewOnlyKept;
      return rescued == kErrorTwoWriters ? 0 : rescued;
    }
  }
  // The new file keeps the name, and what the host wrote into it.
  *stands = Stands::kNew;
  if (OldFileAsRead(*r) && !WriterWaits(*r)) {
    RemoveTemporaryName(*r);
    r->progress.created = false;
    return 0;
  }
  const int rescued = Rescue(r);
  if (rescued != kErrorTwoWriters) return rescued;
  r->error = kErrorTwoWriters;
  return 0;
}

// Puts the temporary file in place of a checked target. Once the lease is
// held (nobody may start writing the old file unnoticed), the target must
// still be the file that was read, unchanged; only then do the two swap
// names. The old file is still at hand (at the temporary name): when it is
// not the file that was read, as it was, or a writer came for it, it goes
// back (PutBackUnlessWrittenInto) and the target has not changed; otherwise
// it waits there for LookAtOldFile. The lease stays until the target's
// descriptor is closed. Where the file system cannot swap, the target is
// renamed over. 0 when the new text has the name, kErrorChanged or
// kErrorGone (TargetUnchanged) when the host came, or the errno.
int RenameChecked(FileReplace* r) {
  FileReplace::Progress& p = r->progress;
  const int dirFd = r->dir->fd;
  const char* temp = r->tempName.c_str();
  const char* target = r->targetName.c_str();
  const int readFd = p.check.readFd;
  const Lease lease = TakeReadLease(readFd);
  if (lease == Lease::kNone) WatchForOpeners(readFd);
  if (lease == Lease::kBusy || (lease == Lease::kNone && HeldOpenForWriting(readFd)))
    return kErrorChanged;
  if (const int changed = TargetUnchanged(*r); changed != 0) return changed;
  if (renameat2(dirFd, temp, dirFd, target, RENAME_EXCHANGE) != 0) {
    const int e = errno;
    if (e != EINVAL && e != ENOSYS && e != ENOTSUP && e != EOPNOTSUPP)
      return IsMissingFile(e) ? kErrorGone : e;  // gone since it was read
    return renameat(dirFd, temp, dirFd, target) == 0 ? 0 : errno;
  }
  p.leaseHeld = lease == Lease::kHeld;
  // What now has the temporary name must be the file that was read, as it
  // was (the swap itself changed its change time), and no writer may be
  // waiting for it.
  if (OldFileAsRead(*r) && !WriterWaits(*r)) {
    p.oldAtTemp = true;
    return 0;
  }
  Stands stands = Stands::kNew;
  if (const int failed = PutBackUnlessWrittenInto(r, &stands); failed != 0) return failed;
  if (stands == Stands::kOld) return kErrorChanged;
  if (stands == Stands::kNewOnlyKept) return kErrorTwoWriters;
  return 0;
}

// Flushes the entries of |dir| to disk: a rename is only safe after that.
bool SyncFolder(FileReplace* r) {
  if (r->dir->preview || FlushToDisk(r->dir->fd)) return true;
  r->error = errno;
  r->dirFlushFailed = true;
  return false;
}

// The rename of one finished replace; the folder is flushed by the caller.
// The check of the target is the last thing before the rename.
bool RenameInPlace(FileReplace* r, bool checked) {
  FileReplace::Progress& p = r->progress;
  if (!p.ready) return Fail(r, EBADF);
  if (r->dir->preview) {
    p.ready = false;
    return true;
  }
  const int failed =
      checked ? RenameChecked(r)
              : (renameat(r->dir->fd, r->tempName.c_str(), r->dir->fd, r->targetName.c_str()) == 0
                     ? 0
                     : errno);
  if (failed != 0) {
    AbandonFileReplace(r);
    return Fail(r, failed);
  }
  p.created = false;
  p.ready = false;
  if (!p.oldAtTemp) p.temp = FileDescriptor();
  return true;
}

// The last look at the old file of a swap, once the folder is flushed: a
// host that found the message by its name just before the swap may open the
// old file only now. When a writer came for it (the lease broke, or,
// without a lease, it changed or a process opened it), it goes back
// (PutBackUnlessWrittenInto, as long as the new file still has the target's
// name), and the host writes into its own file; the swap back is flushed
// too. Otherwise the old file goes. |newHasName| tells which file has the
// target's name then; false with |r->error| when the old one came back, or
// was kept beside it, or something failed.
bool LookAtOldFile(FileReplace* r, bool* newHasName) {
  FileReplace::Progress& p = r->progress;
  const int dirFd = r->dir->fd;
  p.oldAtTemp = false;
  // Under the lease nobody wrote the old file unless a writer waits for it;
  // without one, it is looked at, and a process that opened it since the
  // swap is looked for in /proc.
  const int readFd = p.check.readFd;
  const bool writerCame = p.leaseHeld ? WriterWaits(*r)
                                      : !OldFileAsRead(*r) ||
                                            (OpenedSinceWatched(readFd) && HeldOpenForWriting(readFd));
  struct stat atTarget, ours;
  const bool newStands = writerCame && fstatat(dirFd, r->targetName.c_str(), &atTarget, 0) == 0 &&
                         fstat(p.temp, &ours) == 0 && atTarget.st_ino == ours.st_ino &&
                         atTarget.st_dev == ours.st_dev;
  *newHasName = true;
  if (!newStands) {
    p.temp = FileDescriptor();
    // The old file goes only as it was read; one a host wrote into is kept.
    if (!writerCame || OldFileAsRead(*r)) {
      RemoveTemporaryName(*r);
      return true;
    }
    const int rescued = Rescue(r);
    return Fail(r, rescued);
  }
  Stands stands = Stands::kNew;
  const int failed = PutBackUnlessWrittenInto(r, &stands);
  *newHasName = stands == Stands::kNew;
  p.temp = FileDescriptor();
  if (!FlushToDisk(dirFd)) {
    r->error = errno;
    r->dirFlushFailed = true;
    return false;
  }
  if (failed != 0) return Fail(r, failed);
  if (stands == Stands::kOld) return Fail(r, kErrorChanged);
  if (stands == Stands::kNewOnlyKept) return Fail(r, kErrorTwoWriters);
  return r->error != kErrorTwoWriters;
}

}  // namespace

TextStore::~TextStore() { ClearTextStore(this); }

void BeginTextStore(TextStore* s, const Folder& dir, size_t bound) {
  ClearTextStore(s);
  s->finished = false;
  SpillingTextWriter(&s->memory, bound, dir, &s->out);
}

bool FinishTextStore(TextStore* s, int* error) {
  TextWriter& w = s->out;
  // The text outgrew the memory: the scratch file is the store's now.
  if (w.toFile) s->file = std::move(w.owned);
  const bool ok = CloseTextWriter(&w);
  s->finished = ok;
  if (!ok) {
    const int e = w.error ? w.error : EIO;
    ClearTextStore(s);
    return Fail(error, e);
  }
  return true;
}

void ReadTextStore(const TextStore& s, TextReader* r) {
  if (!s.finished) {
    AdoptTextReader(-1, r);
  } else if (s.file >= 0) {
    ReadFileFromStart(s.file, r);
  } else {
    MemoryTextReader(s.memory, r);
  }
  UseMessageRules(r);  // stores only ever hold message text
}

void ClearTextStore(TextStore* s) {
  CloseTextWriter(&s->out);
  s->out.error = 0;
  s->file = FileDescriptor();
  s->memory.clear();
  s->finished = false;
}

FileReplace::~FileReplace() { AbandonFileReplace(this); }

namespace {

// Security capabilities, like set-user-ID, give a file powers: never carried.
constexpr char kCapabilityAttribute[] = "security.capability";
constexpr char kAccessAcl[] = "system.posix_acl_access";

// The names of the extended attributes of |fd|; false with errno.
bool AttributeNames(int fd, std::string* names) {
  for (;;) {
    const ssize_t size = flistxattr(fd, nullptr, 0);
    if (size < 0) {
      if (errno == ENOTSUP) {  // a file system without attributes has none
        names->clear();
        return true;
      }
      return false;
    }
    names->resize(static_cast<size_t>(size));
    if (size == 0) return true;
    const ssize_t got = flistxattr(fd, names->data(), names->size());
    if (got >= 0) {
      names->resize(static_cast<size_t>(got));
      return true;
    }
    if (errno != ERANGE) return false;  // grew meanwhile: again
  }
}

bool AttributeValue(int fd, const char* name, std::string* value) {
  for (;;) {
    const ssize_t size = fgetxattr(fd, name, nullptr, 0);
    if (size < 0) return false;
    value->resize(static_cast<size_t>(size));
    if (size == 0) return true;
    const ssize_t got = fgetxattr(fd, name, value->data(), value->size());
    if (got >= 0) {
      value->resize(static_cast<size_t>(got));
      return true;
    }
    if (errno != ERANGE) return false;
  }
}

bool HasAttribute(const FileKeep& keep, std::string_view name) {
  for (const auto& [n, v] : keep.attributes)
    if (n == name) return true;
  return false;
}

// Gives the new file |fd| the attributes of |keep|. One that cannot be set
// but that the file holds all the same (a security label it got anyway) is
// no failure. False with errno.
bool SetAttributes(int fd, const FileKeep& keep) {
  std::string now;
  for (const auto& [name, value] : keep.attributes) {
    if (name == kCapabilityAttribute) continue;
    if (fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) == 0) continue;
    const int e = errno;
    if (AttributeValue(fd, name.c_str(), &now) && now == value) continue;
    errno = e;
    return false;
  }
  return true;
}

// What the target |name| of |dir| keeps, looked at by its name.
bool LookAtTarget(const Folder& dir, const std::string& name, FileKeep* keep, int* error) {
  *keep = FileKeep();
  struct stat st;
  if (fstatat(dir.fd, name.c_str(), &st, 0) != 0) {
    if (IsMissingFile(errno)) return true;
    *error = errno;
    return false;
  }
  int fd = OpenAtRetrying(dir.fd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    *error = errno;
    return false;
  }
  const bool ok = ReadFileKeep(fd, FactsOf(st), keep, error);
  close(fd);
  return ok;
}

}  // namespace

bool ReadFileKeep(int fd, const FileFacts& facts, FileKeep* keep, int* error) {
  keep->exists = true;
  keep->mode = facts.permissions;
  keep->owner = facts.owner;
  keep->group = facts.group;
  keep->attributes.clear();
  std::string names, value;
  if (!AttributeNames(fd, &names)) {
    *error = errno;
    return false;
  }
  for (size_t at = 0; at < names.size();) {
    const size_t end = names.find('\0', at);
    const std::string name = names.substr(at, end - at);
    at = end == std::string::npos ? names.size() : end + 1;
    if (name.empty()) continue;
    if (!AttributeValue(fd, name.c_str(), &value)) {
      if (errno == ENODATA) continue;  // removed meanwhile
      *error = errno;
      return false;
    }
    keep->attributes.emplace_back(name, value);
  }
  return true;
}

bool BeginFileReplace(const Folder& dir, std::string_view tempName, std::string_view targetName,
                      FileReplace* r, mode_t requiredMode,
                      const FileKeep* keep, std::string* buffer) {
  AbandonFileReplace(r);
  r->dir = &dir;
  r->tempName = std::string(tempName);
  r->targetName = std::string(targetName);
  r->progress = FileReplace::Progress();
  r->error = 0;
  r->dirFlushFailed = false;
  FileReplace::Progress& p = r->progress;
  if (dir.fd < 0) return Fail(r, dir.error ? dir.error : EBADF);
  if (dir.preview) {
    // Nothing is created in the station: the new text goes to a scratch file.
    const int fd = OpenScratchFile();
    if (fd < 0) return Fail(r, errno);
    p.temp = FileDescriptor(fd);
    p.created = true;
    FileTextWriter(fd, false, &r->out, buffer);
    r->out.sum = &p.sum;
    return true;
  }
  FileKeep looked;
  int error = 0;
  if (!keep) {
    if (!LookAtTarget(dir, r->targetName, &looked, &error)) return Fail(r, error);
    keep = &looked;
  }
  // The bits of the file it replaces, never set-user-ID or set-group-ID; a
  // new file gets what new files get.
  const mode_t bits =
      (keep->exists ? keep->mode & 01777 : 0644 & ~dir.creationMask) | requiredMode;
  const uid_t me = WorkingUser();
  const bool root = me == 0;
  const bool giveAway = keep->exists && (keep->owner != me || keep->group != WorkingGroup());
  // Only root can give a file to another user: the file would become this
  // user's, and the host could lose its own mail.
  if (keep->exists && KeepOwnerError(keep->owner, keep->group) == kErrorNotOwner)
    return Fail(r, kErrorNotOwner);
  // Until it has the old file's owner and group, only this user may read it.
  int fd = OpenAtRetrying(dir.fd, r->tempName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC,
                          giveAway ? 0600 : bits);
  if (fd < 0) return Fail(r, errno);
  p.created = true;
  p.temp = FileDescriptor(fd);
  r->mode = bits;
  int e = 0;
  if (giveAway && fchown(fd, root ? keep->owner : static_cast<uid_t>(-1), keep->group) != 0)
    e = errno == EPERM ? kErrorNotGroup : errno;
  // A default ACL of the directory gives a new file an ACL that the old one
  // may not have had.
  bool inherited = false;
  if (e == 0 && keep->exists && dir.defaultAcl && !HasAttribute(*keep, kAccessAcl)) {
    if (fremovexattr(fd, kAccessAcl) == 0)
      inherited = true;
    else if (errno != ENODATA)
      e = errno;
  }
  // The process's umask (or the directory's default ACL) may have taken
  // bits away.
  const bool chmodNeeded =
      giveAway || inherited || dir.defaultAcl || (bits & ~dir.creationMask) != bits;
  if (e == 0 && chmodNeeded && fchmod(fd, bits) != 0) e = errno;
  if (e == 0 && !SetAttributes(fd, *keep)) e = errno;
  if (e != 0) {
    AbandonFileReplace(r);
    return Fail(r, e);
  }
  FileTextWriter(fd, false, &r->out, buffer);
  r->out.sum = &p.sum;
  return true;
}

bool FinishFileReplace(FileReplace* r) {
  FileReplace::Progress& p = r->progress;
  if (!p.created) return Fail(r, EBADF);
  if (r->dir->preview) {
    p.ready = CloseTextWriter(&r->out);
    return p.ready || Fail(r, r->out.error ? r->out.error : EIO);
  }
  int e = 0;
  if (!FlushTextWriter(&r->out)) {
    e = r->out.error ? r->out.error : EIO;
  } else if (!FlushToDisk(p.temp)) {
    e = errno;  // a failed flush to disk is final: the file is never renamed
  }
  if (e != 0) {
    AbandonFileReplace(r);
    return Fail(r, e);
  }
  p.ready = true;
  return true;
}

bool WrittenStamp(FileReplace* r, FileStamp* stamp, uint64_t* checksum, int* error) {
  FileReplace::Progress& p = r->progress;
  struct stat st;
  if (p.temp < 0 || !StatOpenFile(p.temp, &st)) {
    *error = p.temp < 0 ? EBADF : errno;
    return false;
  }
  *stamp = p.written = StampOf(st);
  *checksum = ChecksumValue(p.sum);
  p.writtenKnown = true;
  return true;
}

int NewTextFile(const FileReplace& r) { return r.progress.temp; }

bool CommitFileReplace(FileReplace* r, const TargetCheck* check, bool* renamed) {
  FileReplace::Progress& p = r->progress;
  if (renamed) *renamed = false;
  if (check) p.check = *check;
  // A checked target's new file is known as written before it can be reached.
  FileStamp written;
  uint64_t checksum = 0;
  int error = 0;
  if (check && !p.writtenKnown && !r->dir->preview && !WrittenStamp(r, &written, &checksum, &error)) {
    AbandonFileReplace(r);
    return Fail(r, error);
  }
  // Nothing needs to hold the stop signals off: a stop request only asks
  // for the end, and a run killed after the rename is completed by the next
  // (the mark's journal names the message).
  if (!RenameInPlace(r, check != nullptr)) return false;
  const bool synced = SyncFolder(r);
  bool newHasName = true;
  const bool looked = !p.oldAtTemp || LookAtOldFile(r, &newHasName);
  if (renamed) *renamed = newHasName;
  // With the new text in place, the host's other writing may be kept beside
  // it (kErrorTwoWriters): the replace says so.
  return synced && looked && r->error != kErrorTwoWriters;
}

void AbandonFileReplace(FileReplace* r) {
  FileReplace::Progress& p = r->progress;
  CloseTextWriter(&r->out);
  r->out.error = 0;
  p.temp = FileDescriptor();
  if (p.created && r->dir && r->dir->fd >= 0 && !r->dir->preview) RemoveTemporaryName(*r);
  p.created = false;
  p.ready = false;
}

bool CopyTextStoreInto(const TextStore& s, FileReplace* r) {
  if (!s.finished) return Fail(r, EBADF);
  if (s.file < 0) {
    WriteText(&r->out, s.memory);
  } else {
    char buf[64 * 1024];
    for (off_t at = 0;;) {
      ssize_t n = ReadSome(s.file, buf, sizeof buf, at);
      if (n < 0) return Fail(r, errno);
      if (n == 0) break;
      WriteText(&r->out, std::string_view(buf, static_cast<size_t>(n)));
      at += n;
    }
  }
  if (r->out.error) return Fail(r, r->out.error);
  return true;
}

// Loaded into the real git (LD_PRELOAD) by the git that stands in front of it
// (fake_programs/git_killing_host) to cut one of its commands short half way through
// its work on files, as a power cut would. Every change git makes to a path outside
// a ".git" folder (a file created, renamed into place or removed, a folder removed;
// a ".git" file itself counts) is counted; at the CUT_SHORT_CHANGES-th (default 1)
// change whose last component is CUT_SHORT_NAME (any name when unset), just before
// it (CUT_SHORT_WHEN=before) or just after it (the default):
//   CUT_SHORT_ACTION=kill (the default): the program that ran git (CUT_SHORT_HOST), the
//     git the program started (CUT_SHORT_GIT) and this process are killed with SIGKILL
//     at the same moment;
//   CUT_SHORT_ACTION=fill: each folder of CUT_SHORT_FILL (separated by ":") is filled
//     up (a file that grows until its filesystem refuses more), and git goes on.
// The cut comes once: CUT_SHORT_DONE, a file, records it.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

static int changes_seen;

static int inside_git_folder(const char* path) {
  return strncmp(path, ".git/", 5) == 0 || strstr(path, "/.git/") != NULL;
}

static int matches(const char* path) {
  if (path == NULL || inside_git_folder(path)) return 0;
  const char* name = getenv("CUT_SHORT_NAME");
  if (name == NULL || *name == '\0') return 1;
  const char* slash = strrchr(path, '/');
  return strcmp(slash ? slash + 1 : path, name) == 0;
}

static void fill(const char* folders) {
  char* list = strdup(folders);
  static char block[1 << 16];
  for (char* folder = strtok(list, ":"); folder != NULL; folder = strtok(NULL, ":")) {
    char file[4096];
    snprintf(file, sizeof file, "%s/.filler", folder);
    int fd = (int)syscall(SYS_openat, AT_FDCWD, file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) continue;
    // Whole blocks, then single bytes, until nothing more fits.
    for (size_t size = sizeof block; size > 0; size /= 2) {
      while (write(fd, block, size) == (ssize_t)size) {
      }
    }
    close(fd);
  }
  free(list);
}

static void cut(void) {
  const char* done = getenv("CUT_SHORT_DONE");
  if (done == NULL) return;
  int fd = (int)syscall(SYS_openat, AT_FDCWD, done, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return;  // cut already, or nowhere to say so
  close(fd);
  const char* action = getenv("CUT_SHORT_ACTION");
  if (action != NULL && strcmp(action, "fill") == 0) {
    const char* folders = getenv("CUT_SHORT_FILL");
    if (folders != NULL) fill(folders);
    return;
  }
  const char* host = getenv("CUT_SHORT_HOST");
  const char* git = getenv("CUT_SHORT_GIT");
  if (host != NULL) kill((pid_t)atoi(host), SIGKILL);
  if (git != NULL) kill((pid_t)atoi(git), SIGKILL);
  kill(getpid(), SIGKILL);
}

// Whether this change is the one to cut at; counted once per change.
static int is_the_change(const char* path) {
  if (!matches(path)) return 0;
  const char* wanted = getenv("CUT_SHORT_CHANGES");
  return ++changes_seen == (wanted ? atoi(wanted) : 1);
}

static int cut_before(void) {
  const char* when = getenv("CUT_SHORT_WHEN");
  return when != NULL && strcmp(when, "before") == 0;
}

#define AROUND(path, call)                   \
  do {                                       \
    const int at = is_the_change(path);      \
    if (at && cut_before()) cut();           \
    const int result = (call);               \
    const int saved = errno;                 \
    if (at && !cut_before() && result < 0) --changes_seen; \
    else if (at && !cut_before()) cut();     \
    errno = saved;                           \
    return result;                           \
  } while (0)

typedef int (*path_call)(const char*);
typedef int (*rename_call)(const char*, const char*);
typedef int (*open_call)(const char*, int, ...);
#define REAL(name, type) \
  static type real = NULL; \
  if (real == NULL) real = (type)dlsym(RTLD_NEXT, name)

int unlink(const char* path) {
  REAL("unlink", path_call);
  AROUND(path, real(path));
}

int rmdir(const char* path) {
  REAL("rmdir", path_call);
  AROUND(path, real(path));
}

int rename(const char* from, const char* to) {
  REAL("rename", rename_call);
  AROUND(to, real(from, to));
}

static int creates(int flags) { return (flags & O_CREAT) != 0; }

static int open_counted(open_call real, const char* path, int flags, va_list args) {
  const mode_t mode = creates(flags) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(args, mode_t) : 0;
  if (!creates(flags)) return real(path, flags, mode);
  AROUND(path, real(path, flags, mode));
}

int open(const char* path, int flags, ...) {
  REAL("open", open_call);
  va_list args;
  va_start(args, flags);
  const int result = open_counted(real, path, flags, args);
  va_end(args);
  return result;
}

// The same call under its large-file name, which git links to.
int open64(const char* path, int flags, ...) __attribute__((alias("open")));

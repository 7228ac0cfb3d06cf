/* A test-only LD_PRELOAD shim that makes file operations under one folder
 * fail the way a failing disk does, so that tests can show what the host does
 * when a write, fsync, close, open or read goes wrong. It is configured through
 * its own environment variables, read at every call (tests change them between
 * cases); nothing outside the folder is touched:
 *
 *   VESKFAULT_DIR       the folder (an absolute path); unset: the shim does nothing
 *   VESKFAULT_WRITE     errno name for write() on a regular file there (ENOSPC, EIO)
 *   VESKFAULT_WRITE_AFTER  bytes each such file takes before the write fault (default 0):
 *                       a write that crosses the limit is cut short there, as on a full disk
 *   VESKFAULT_FSYNC     errno name for fsync()/fdatasync() on a regular file there
 *   VESKFAULT_DIRSYNC   errno name for fsync() on the folder or a folder below it
 *   VESKFAULT_CLOSE     errno name for close() of a regular file there (the descriptor is closed)
 *   VESKFAULT_OPEN      errno name for open() of an existing entry there for reading
 *   VESKFAULT_READ      errno name for read() from a regular file there
 *
 * Each fault counted is recorded by appending one line ("write", "fsync", …)
 * to $VESKFAULT_LOG when that is set, so a test can tell that the fault was met.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

static int errno_named(const char *name) {
    static const struct {
        const char *name;
        int value;
    } known[] = {{"EIO", EIO}, {"ENOSPC", ENOSPC}, {"EDQUOT", EDQUOT}, {"EACCES", EACCES},
                 {"EPERM", EPERM}, {"EROFS", EROFS}, {"EINTR", EINTR}, {"EINVAL", EINVAL}};
    for (size_t k = 0; k < sizeof known / sizeof known[0]; ++k) {
        if (strcmp(known[k].name, name) == 0) return known[k].value;
    }
    return EIO;
}

/* The errno a variable asks for, or 0. */
static int wanted(const char *variable) {
    const char *value = getenv(variable);
    return (value != NULL && *value != '\0') ? errno_named(value) : 0;
}

static void note(const char *what) {
    const char *log = getenv("VESKFAULT_LOG");
    if (log == NULL || *log == '\0') return;
    const int saved = errno;
    const int fd = (int)syscall(SYS_openat, AT_FDCWD, log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
        char line[32];
        const int n = snprintf(line, sizeof line, "%s\n", what);
        if (n > 0) (void)syscall(SYS_write, fd, line, (size_t)n);
        (void)syscall(SYS_close, fd);
    }
    errno = saved;
}

/* Whether `path` is the folder or lies below it. */
static int path_is_under(const char *path) {
    const char *dir = getenv("VESKFAULT_DIR");
    if (dir == NULL || *dir == '\0' || path == NULL) return 0;
    const size_t n = strlen(dir);
    return strncmp(path, dir, n) == 0 && (path[n] == '\0' || path[n] == '/');
}

enum kind { other, regular, folder };

/* What `fd` is, when it lies under the folder. */
static enum kind fd_kind(int fd) {
    char link[64];
    char where[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t len = readlink(link, where, sizeof where - 1);
    if (len <= 0) return other;
    where[len] = '\0';
    if (!path_is_under(where)) return other;
    struct stat info;
    if (fstat(fd, &info) != 0) return other;
    if (S_ISREG(info.st_mode)) return regular;
    if (S_ISDIR(info.st_mode)) return folder;
    return other;
}

typedef ssize_t (*write_fn)(int, const void *, size_t);
typedef ssize_t (*read_fn)(int, void *, size_t);
typedef int (*fd_fn)(int);
typedef int (*open_fn)(const char *, int, ...);

/* The next definition of `name` (libc's), looked up once. */
#define REAL(name, type) \
    static type real_##name; \
    if (real_##name == NULL) real_##name = (type)dlsym(RTLD_NEXT, #name)

ssize_t write(int fd, const void *buffer, size_t count) {
    REAL(write, write_fn);
    const int error = wanted("VESKFAULT_WRITE");
    if (error != 0 && fd_kind(fd) == regular) {
        const char *after_text = getenv("VESKFAULT_WRITE_AFTER");
        const off_t allowed = after_text != NULL ? (off_t)strtoll(after_text, NULL, 10) : 0;
        const off_t at = lseek(fd, 0, SEEK_CUR);
        if (at >= 0 && at < allowed) {
            const size_t room = (size_t)(allowed - at);
            return real_write(fd, buffer, count < room ? count : room);
        }
        note("write");
        errno = error;
        return -1;
    }
    return real_write(fd, buffer, count);
}

int fsync(int fd) {
    REAL(fsync, fd_fn);
    const enum kind k = fd_kind(fd);
    const int error = k == regular ? wanted("VESKFAULT_FSYNC") : k == folder ? wanted("VESKFAULT_DIRSYNC") : 0;
    if (error != 0) {
        note(k == regular ? "fsync" : "dirsync");
        errno = error;
        return -1;
    }
    return real_fsync(fd);
}

int fdatasync(int fd) {
    REAL(fdatasync, fd_fn);
    const int error = wanted("VESKFAULT_FSYNC");
    if (error != 0 && fd_kind(fd) == regular) {
        note("fsync");
        errno = error;
        return -1;
    }
    return real_fdatasync(fd);
}

int close(int fd) {
    REAL(close, fd_fn);
    const int error = wanted("VESKFAULT_CLOSE");
    if (error != 0 && fd_kind(fd) == regular) {
        (void)real_close(fd);
        note("close");
        errno = error;
        return -1;
    }
    return real_close(fd);
}

ssize_t read(int fd, void *buffer, size_t count) {
    REAL(read, read_fn);
    const int error = wanted("VESKFAULT_READ");
    if (error != 0 && fd_kind(fd) == regular) {
        note("read");
        errno = error;
        return -1;
    }
    return real_read(fd, buffer, count);
}

/* Opening an existing entry for reading fails; creating files is left alone,
 * so that only the reader of an existing file meets the fault. */
static int open_fault(const char *path, int flags) {
    if ((flags & O_ACCMODE) != O_RDONLY || (flags & O_CREAT) != 0 || !path_is_under(path)) return 0;
    const int error = wanted("VESKFAULT_OPEN");
    if (error == 0) return 0;
    struct stat info;
    if (stat(path, &info) != 0 || S_ISDIR(info.st_mode)) return 0;
    note("open");
    return error;
}

/* The mode argument open() takes only when it may create a file. */
#define MODE_ARGUMENT(flags, mode)                                             \
    do {                                                                       \
        if (((flags) & O_CREAT) != 0 || ((flags) & O_TMPFILE) == O_TMPFILE) { \
            va_list args;                                                      \
            va_start(args, flags);                                             \
            (mode) = (mode_t)va_arg(args, int);                                \
            va_end(args);                                                      \
        }                                                                      \
    } while (0)

static int open_with(open_fn real, const char *path, int flags, mode_t mode) {
    const int error = open_fault(path, flags);
    if (error != 0) {
        errno = error;
        return -1;
    }
    return real(path, flags, mode);
}

int open(const char *path, int flags, ...) {
    REAL(open, open_fn);
    mode_t mode = 0;
    MODE_ARGUMENT(flags, mode);
    return open_with(real_open, path, flags, mode);
}

int open64(const char *path, int flags, ...) {
    REAL(open64, open_fn);
    mode_t mode = 0;
    MODE_ARGUMENT(flags, mode);
    return open_with(real_open64, path, flags, mode);
}

/* The fortified entry points the same calls reach with _FORTIFY_SOURCE. */
ssize_t __read_chk(int fd, void *buffer, size_t count, size_t buffer_size) {
    (void)buffer_size;
    return read(fd, buffer, count);
}

int __open_2(const char *path, int flags) { return open(path, flags); }

int __open64_2(const char *path, int flags) { return open64(path, flags); }

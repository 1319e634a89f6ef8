#include "AudioThreadGuard.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>

#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>
#include <execinfo.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <sys/epoll.h>
#include <sys/select.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

// glibc's own allocator entry points, which our definitions of malloc and friends forward to.
extern "C"
{
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void __libc_free (void*);
void* __libc_memalign (size_t, size_t);
void* __libc_valloc (size_t);
void* __libc_pvalloc (size_t);
}

namespace
{
// Whether the current thread is watched, and whether it is inside the recorder already (the
// recorder's own calls, and those of the real functions, pass unwatched).
thread_local bool guarded = false;
thread_local bool recording = false;

constexpr int maxFrames = 40;
constexpr int maxDistinct = 512;

// One distinct call site: the call and its stack, with how often it happened.
struct Record
{
    char call[64];
    void* frames[maxFrames];
    int numFrames;
    std::size_t times;
};

// Fixed storage, so that recording inside malloc never allocates.
Record records[maxDistinct];
int numRecords = 0;
std::size_t overflow = 0;
std::atomic<std::size_t> totalRecorded { 0 };
std::atomic_flag recordsBusy = ATOMIC_FLAG_INIT;

void lockRecords() noexcept
{
    while (recordsBusy.test_and_set (std::memory_order_acquire))
    {
    }
}

void unlockRecords() noexcept { recordsBusy.clear (std::memory_order_release); }

void record (const char* format, ...) __attribute__ ((format (printf, 1, 2)));

void record (const char* format, ...)
{
    recording = true;
    const int savedErrno = errno;

    Record r;
    va_list args;
    va_start (args, format);
    std::vsnprintf (r.call, sizeof (r.call), format, args);
    va_end (args);
    r.numFrames = backtrace (r.frames, maxFrames);
    r.times = 1;

    totalRecorded.fetch_add (1, std::memory_order_relaxed);
    lockRecords();
    bool merged = false;
    for (int i = 0; i < numRecords && ! merged; ++i)
    {
        auto& existing = records[i];
        if (existing.numFrames == r.numFrames && std::strcmp (existing.call, r.call) == 0
            && std::memcmp (existing.frames, r.frames, sizeof (void*) * (size_t) r.numFrames) == 0)
        {
            ++existing.times;
            merged = true;
        }
    }
    if (! merged)
    {
        if (numRecords < maxDistinct)
            records[numRecords++] = r;
        else
            ++overflow;
    }
    unlockRecords();

    errno = savedErrno;
    recording = false;
}

bool watching() noexcept { return guarded && ! recording; }

template <typename Function>
Function realFunction (const char* name)
{
    // Whatever the lookup does itself is not the watched thread's doing.
    const bool wasRecording = recording;
    recording = true;
    void* f = dlsym (RTLD_NEXT, name);
    recording = wasRecording;
    if (f == nullptr)
    {
        std::fprintf (stderr, "AudioThreadGuard: %s not found\n", name);
        std::abort();
    }
    return reinterpret_cast<Function> (f);
}

#define TAVILON_REAL(name) \
    static const auto real = realFunction<decltype (&::name)> (#name)

// backtrace() loads its unwinder on first use; do that before any thread is watched.
const int primeBacktrace = []
{
    void* frames[2];
    return backtrace (frames, 2);
}();

// Frames that belong to JUCE's framework, the VST3 SDK or the C++ and C libraries: their
// qualified name (up to the parameter list) lies in one of those namespaces. Any other named
// frame of a loaded plug-in module is the plug-in's own code.
bool isFrameworkSymbol (const std::string& name)
{
    const auto qualifiedName = name.substr (0, name.find ('('));
    static const char* const frameworks[] = { "juce::", "Steinberg::", "std::", "__gnu_cxx::", "__cxx", "operator new",
                                              "operator delete", "GetPluginFactory" };
    for (auto* f : frameworks)
        if (qualifiedName.find (f) != std::string::npos)
            return true;
    return qualifiedName.empty() || qualifiedName.rfind ("??", 0) == 0 || qualifiedName.rfind ("_", 0) == 0;
}

// The functions of one module from its ELF symbol table (which also holds the hidden
// symbols of a plug-in), sorted by address.
struct FunctionTable
{
    struct Function
    {
        uintptr_t start, size;
        std::string name;
    };
    std::vector<Function> functions;

    explicit FunctionTable (const std::string& path)
    {
        std::ifstream file (path, std::ios::binary);
        const std::vector<char> data ((std::istreambuf_iterator<char> (file)), std::istreambuf_iterator<char>());
        if (data.size() < sizeof (Elf64_Ehdr) || std::memcmp (data.data(), ELFMAG, SELFMAG) != 0)
            return;

        const auto& header = *reinterpret_cast<const Elf64_Ehdr*> (data.data());
        if (header.e_shoff == 0 || header.e_shoff + (size_t) header.e_shnum * sizeof (Elf64_Shdr) > data.size())
            return;
        const auto* sections = reinterpret_cast<const Elf64_Shdr*> (data.data() + header.e_shoff);

        for (int i = 0; i < header.e_shnum; ++i)
        {
            const auto& section = sections[i];
            if (section.sh_type != SHT_SYMTAB || section.sh_link >= header.e_shnum)
                continue;
            const auto& strings = sections[section.sh_link];
            if (section.sh_offset + section.sh_size > data.size() || strings.sh_offset + strings.sh_size > data.size())
                continue;

            const auto* symbols = reinterpret_cast<const Elf64_Sym*> (data.data() + section.sh_offset);
            for (size_t k = 0; k < section.sh_size / sizeof (Elf64_Sym); ++k)
            {
                const auto& symbol = symbols[k];
                if (ELF64_ST_TYPE (symbol.st_info) != STT_FUNC || symbol.st_value == 0 || symbol.st_name >= strings.sh_size)
                    continue;
                const char* mangled = data.data() + strings.sh_offset + symbol.st_name;
                int status = 0;
                char* demangled = abi::__cxa_demangle (mangled, nullptr, nullptr, &status);
                functions.push_back ({ symbol.st_value, symbol.st_size, status == 0 && demangled != nullptr ? demangled : mangled });
                std::free (demangled);
            }
        }

        std::sort (functions.begin(), functions.end(), [] (const Function& x, const Function& y) { return x.start < y.start; });
    }

    std::string find (uintptr_t address) const
    {
        auto it = std::upper_bound (functions.begin(), functions.end(), address,
                                    [] (uintptr_t a, const Function& f) { return a < f.start; });
        if (it == functions.begin())
            return {};
        --it;
        return address < it->start + std::max<uintptr_t> (it->size, 1) ? it->name : std::string();
    }
};

// Names for frames: the containing function from the module's symbol table, or the
// exported symbol dladdr finds; each followed by the module's file name.
std::map<void*, std::string> symbolise (const std::vector<void*>& frames)
{
    std::map<std::string, std::unique_ptr<FunctionTable>> tables;
    std::map<void*, std::string> names;

    for (void* frame : frames)
    {
        if (names.count (frame) != 0)
            continue;

        Dl_info info {};
        if (dladdr (frame, &info) == 0 || info.dli_fname == nullptr)
        {
            names[frame] = "??";
            continue;
        }

        std::string module = info.dli_fname;
        const std::string path = module.find ('/') == std::string::npos ? "/proc/self/exe" : module;
        auto& table = tables[path];
        if (table == nullptr)
            table = std::make_unique<FunctionTable> (path);

        // A return address points after its call: look up the byte before it.
        const auto offset = reinterpret_cast<uintptr_t> (frame) - 1 - reinterpret_cast<uintptr_t> (info.dli_fbase);
        std::string function = table->find (offset);
        if (function.empty())
            function = info.dli_sname != nullptr ? info.dli_sname : "??";

        const auto slash = module.rfind ('/');
        names[frame] = function + "  [" + (slash == std::string::npos ? module : module.substr (slash + 1)) + "]";
    }

    return names;
}
} // namespace

namespace AudioThreadGuard
{
Scope::Scope() noexcept { guarded = true; }
Scope::~Scope() { guarded = false; }

std::string Violation::describe() const
{
    std::string text = call + (inOwnCode ? " in the plug-in's own code" : " in JUCE's framework code") + ", called from:";
    for (const auto& frame : stack)
        text += "\n    " + frame;
    return text;
}

std::vector<Violation> takeViolations()
{
    std::vector<Record> taken;
    std::size_t lost = 0;
    lockRecords();
    taken.assign (records, records + numRecords);
    numRecords = 0;
    lost = overflow;
    overflow = 0;
    unlockRecords();

    std::vector<void*> allFrames;
    for (const auto& r : taken)
        allFrames.insert (allFrames.end(), r.frames, r.frames + r.numFrames);
    const auto names = symbolise (allFrames);

    std::vector<Violation> result;
    for (const auto& r : taken)
    {
        Violation v;
        v.call = std::string (r.call) + (r.times > 1 ? " (" + std::to_string (r.times) + " times)" : "");
        // The first frames are the recorder and the hook itself.
        for (int i = 2; i < r.numFrames; ++i)
        {
            const auto& name = names.at (r.frames[i]);
            v.stack.push_back (name);
            const bool inPlugin = name.find (".so]") != std::string::npos && name.find ("[lib") == std::string::npos;
            if (inPlugin && ! isFrameworkSymbol (name))
                v.inOwnCode = true;
        }
        result.push_back (std::move (v));
    }
    if (lost > 0)
        result.push_back ({ std::to_string (lost) + " further calls at other places (record table full)", {}, true });
    return result;
}

std::size_t recordedCount() noexcept { return totalRecorded.load(); }

bool watches() noexcept { return true; }
} // namespace AudioThreadGuard

// ---- The watched functions. Each records the call on a watched thread, then does the real work.

extern "C"
{
void* malloc (size_t size)
{
    if (watching())
        record ("malloc(%zu)", size);
    return __libc_malloc (size);
}

void* calloc (size_t n, size_t size)
{
    if (watching())
        record ("calloc(%zu, %zu)", n, size);
    return __libc_calloc (n, size);
}

void* realloc (void* p, size_t size)
{
    if (watching())
        record ("realloc(%zu)", size);
    return __libc_realloc (p, size);
}

void free (void* p)
{
    if (p != nullptr && watching())
        record ("free");
    __libc_free (p);
}

void* memalign (size_t alignment, size_t size)
{
    if (watching())
        record ("memalign(%zu)", size);
    return __libc_memalign (alignment, size);
}

void* aligned_alloc (size_t alignment, size_t size)
{
    if (watching())
        record ("aligned_alloc(%zu)", size);
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** result, size_t alignment, size_t size)
{
    if (watching())
        record ("posix_memalign(%zu)", size);
    if (alignment % sizeof (void*) != 0 || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    void* p = __libc_memalign (alignment, size);
    if (p == nullptr)
        return ENOMEM;
    *result = p;
    return 0;
}

void* valloc (size_t size)
{
    if (watching())
        record ("valloc(%zu)", size);
    return __libc_valloc (size);
}

void* pvalloc (size_t size)
{
    if (watching())
        record ("pvalloc(%zu)", size);
    return __libc_pvalloc (size);
}

int pthread_mutex_lock (pthread_mutex_t* m)
{
    TAVILON_REAL (pthread_mutex_lock);
    if (watching())
        record ("pthread_mutex_lock");
    return real (m);
}

int pthread_rwlock_rdlock (pthread_rwlock_t* l)
{
    TAVILON_REAL (pthread_rwlock_rdlock);
    if (watching())
        record ("pthread_rwlock_rdlock");
    return real (l);
}

int pthread_rwlock_wrlock (pthread_rwlock_t* l)
{
    TAVILON_REAL (pthread_rwlock_wrlock);
    if (watching())
        record ("pthread_rwlock_wrlock");
    return real (l);
}

int pthread_spin_lock (pthread_spinlock_t* l)
{
    TAVILON_REAL (pthread_spin_lock);
    if (watching())
        record ("pthread_spin_lock");
    return real (l);
}

int sem_wait (sem_t* s)
{
    TAVILON_REAL (sem_wait);
    if (watching())
        record ("sem_wait");
    return real (s);
}

int sem_timedwait (sem_t* s, const struct timespec* t)
{
    TAVILON_REAL (sem_timedwait);
    if (watching())
        record ("sem_timedwait");
    return real (s, t);
}

int pthread_cond_wait (pthread_cond_t* c, pthread_mutex_t* m)
{
    TAVILON_REAL (pthread_cond_wait);
    if (watching())
        record ("pthread_cond_wait");
    return real (c, m);
}

int pthread_cond_timedwait (pthread_cond_t* c, pthread_mutex_t* m, const struct timespec* t)
{
    TAVILON_REAL (pthread_cond_timedwait);
    if (watching())
        record ("pthread_cond_timedwait");
    return real (c, m, t);
}

int pthread_join (pthread_t t, void** result)
{
    TAVILON_REAL (pthread_join);
    if (watching())
        record ("pthread_join");
    return real (t, result);
}

int nanosleep (const struct timespec* t, struct timespec* remaining)
{
    TAVILON_REAL (nanosleep);
    if (watching())
        record ("nanosleep");
    return real (t, remaining);
}

int clock_nanosleep (clockid_t clock, int flags, const struct timespec* t, struct timespec* remaining)
{
    TAVILON_REAL (clock_nanosleep);
    if (watching())
        record ("clock_nanosleep");
    return real (clock, flags, t, remaining);
}

int usleep (useconds_t microseconds)
{
    TAVILON_REAL (usleep);
    if (watching())
        record ("usleep(%u)", (unsigned) microseconds);
    return real (microseconds);
}

unsigned int sleep (unsigned int seconds)
{
    TAVILON_REAL (sleep);
    if (watching())
        record ("sleep(%u)", seconds);
    return real (seconds);
}

int sched_yield()
{
    TAVILON_REAL (sched_yield);
    if (watching())
        record ("sched_yield");
    return real();
}

int poll (struct pollfd* fds, nfds_t n, int timeout)
{
    TAVILON_REAL (poll);
    if (watching())
        record ("poll");
    return real (fds, n, timeout);
}

int select (int n, fd_set* r, fd_set* w, fd_set* e, struct timeval* timeout)
{
    TAVILON_REAL (select);
    if (watching())
        record ("select");
    return real (n, r, w, e, timeout);
}

int epoll_wait (int fd, struct epoll_event* events, int n, int timeout)
{
    TAVILON_REAL (epoll_wait);
    if (watching())
        record ("epoll_wait");
    return real (fd, events, n, timeout);
}

long syscall (long number, ...)
{
    TAVILON_REAL (syscall);
    va_list args;
    va_start (args, number);
    long a[6];
    for (auto& v : a)
        v = va_arg (args, long);
    va_end (args);

    if (number == SYS_futex && watching())
    {
        const int op = (int) a[1] & FUTEX_CMD_MASK;
        if (op == FUTEX_WAIT || op == FUTEX_WAIT_BITSET || op == FUTEX_LOCK_PI)
            record ("futex wait");
    }
    return real (number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

int open (const char* path, int flags, ...)
{
    TAVILON_REAL (open);
    mode_t mode = 0;
    if ((flags & (O_CREAT | O_TMPFILE)) != 0)
    {
        va_list args;
        va_start (args, flags);
        mode = (mode_t) va_arg (args, int);
        va_end (args);
    }
    if (watching())
        record ("open");
    return real (path, flags, mode);
}

int openat (int dir, const char* path, int flags, ...)
{
    TAVILON_REAL (openat);
    mode_t mode = 0;
    if ((flags & (O_CREAT | O_TMPFILE)) != 0)
    {
        va_list args;
        va_start (args, flags);
        mode = (mode_t) va_arg (args, int);
        va_end (args);
    }
    if (watching())
        record ("openat");
    return real (dir, path, flags, mode);
}

FILE* fopen (const char* path, const char* mode)
{
    TAVILON_REAL (fopen);
    if (watching())
        record ("fopen");
    return real (path, mode);
}

ssize_t read (int fd, void* buffer, size_t n)
{
    TAVILON_REAL (read);
    if (watching())
        record ("read");
    return real (fd, buffer, n);
}

ssize_t write (int fd, const void* buffer, size_t n)
{
    TAVILON_REAL (write);
    if (watching())
        record ("write");
    return real (fd, buffer, n);
}
}

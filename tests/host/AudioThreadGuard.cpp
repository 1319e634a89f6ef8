/*
 * Defines the C library's allocation, locking, waiting and file functions under their own names,
 * so that calls which bind to these definitions can be checked before they are passed on. A call
 * made on a thread inside a Scope is stored with its stack in a fixed table, where repeats from
 * the same place only raise a count. Nothing is symbolised at that moment: takeViolations later
 * empties the table and turns addresses into names by reading the modules' ELF symbol tables. That
 * later step allocates and reads files, so it must run on a thread that is not inside a Scope.
 */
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
// These are called directly and not looked up by name, because dlsym may itself allocate and would
// then re-enter the malloc that is waiting for it.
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
// Per thread, so that one thread busy recording does not hide the calls of another.
thread_local bool recording = false;

// Deeper stacks are cut to their innermost 40 frames, so two calls that differ only further out
// count as one place.
constexpr int maxFrames = 40;
constexpr int maxDistinct = 512;

// One distinct call site: the call and its stack, with how often it happened.
struct Record
{
    AudioThreadGuard::Kind kind;
    // Longer texts are cut to 63 characters and a terminating zero.
    char call[64];
    void* frames[maxFrames];
    // Only this many entries of frames are set; the rest are uninitialised and must not be read or
    // compared.
    int numFrames;
    std::size_t times;
};

// Fixed storage, so that recording inside malloc never allocates.
Record records[maxDistinct];
// Entries 0 to numRecords - 1 are valid. This count, the table and overflow are touched only while
// recordsBusy is held.
int numRecords = 0;
// Counts calls, not places: one unlisted place that calls three times while the table is full adds
// three.
std::size_t overflow = 0;
// Includes merged and overflowed calls, and is not reset by takeViolations. It is atomic because
// recordedCount reads it without taking the lock.
std::atomic<std::size_t> totalRecorded { 0 };
std::atomic_flag recordsBusy = ATOMIC_FLAG_INIT;

// Spins on a flag, which calls none of the functions defined below. It is not re-entrant: a thread
// that recorded a call while holding it would spin forever.
void lockRecords() noexcept
{
    while (recordsBusy.test_and_set (std::memory_order_acquire))
    {
    }
}

// The release pairs with the acquire in lockRecords, so the next holder sees all table changes
// made by this one.
void unlockRecords() noexcept { recordsBusy.clear (std::memory_order_release); }

void record (AudioThreadGuard::Kind kind, const char* format, ...) __attribute__ ((format (printf, 2, 3)));

// Call only when watching() is true. The function ends by setting recording to false without
// restoring an earlier value, which is right only if it was false on entry.
void record (AudioThreadGuard::Kind kind, const char* format, ...)
{
    // Must come before anything else: formatting and backtrace may reach the hooks again, and
    // without the flag each such call would start another recording.
    recording = true;
    // The hook's caller may look at errno after a successful real call, which need not set it, so
    // the recorder must leave no trace there.
    const int savedErrno = errno;

    Record r;
    r.kind = kind;
    va_list args;
    va_start (args, format);
    std::vsnprintf (r.call, sizeof (r.call), format, args);
    va_end (args);
    // Return addresses, innermost first, beginning with the recorder and the hook that called it.
    r.numFrames = backtrace (r.frames, maxFrames);
    r.times = 1;

    totalRecorded.fetch_add (1, std::memory_order_relaxed);
    lockRecords();
    bool merged = false;
    for (int i = 0; i < numRecords && ! merged; ++i)
    {
        auto& existing = records[i];
        // The lengths are compared first, so that memcmp covers only entries set in both. The text
        // includes the sizes, so malloc(16) and malloc(32) from the same line of code make two
        // records.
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

// Every hook asks this before recording. It reads two thread-local flags and nothing else, so
// unwatched threads pay little.
bool watching() noexcept { return guarded && ! recording; }

// RTLD_NEXT finds the next definition after this one in the lookup order, normally glibc's. A
// plain lookup by name could return the hook itself, which would then call itself without end.
template <typename Function>
Function realFunction (const char* name)
{
    // Whatever the lookup does itself is not the watched thread's doing.
    const bool wasRecording = recording;
    // The old value is put back afterwards, not simply false: the first call of a hook can come
    // from inside record, and clearing the flag there would expose the rest of the recorder.
    recording = true;
    void* f = dlsym (RTLD_NEXT, name);
    recording = wasRecording;
    // Without the real function the hook has nothing to forward to, so the program stops.
    if (f == nullptr)
    {
        std::fprintf (stderr, "AudioThreadGuard: %s not found\n", name);
        std::abort();
    }
    return reinterpret_cast<Function> (f);
}

// The static makes each hook look up its function once, on its first call from any thread, watched
// or not. The pointer's type comes from the system header's declaration.
#define TAVILON_REAL(name) \
    static const auto real = realFunction<decltype (&::name)> (#name)

// backtrace() loads its unwinder on first use; do that before any thread is watched.
const int primeBacktrace = []
{
    void* frames[2];
    return backtrace (frames, 2);
}();

// Functions of a plug-in's module that belong to JUCE's framework, the VST3 SDK or the C++
// and C libraries compiled into it: their qualified name (up to the parameter list) lies in one
// of those namespaces, or is a name reserved to the compiler and its libraries.
bool isFrameworkFunction (const std::string& name)
{
    // Cutting at the parameter list keeps argument types out of the decision.
    // "Synth::process(juce::MidiBuffer&)" becomes "Synth::process" and counts as the plug-in's
    // own, where the full text would match "juce::". A name without parentheses is kept whole.
    const auto qualifiedName = name.substr (0, name.find ('('));
    static const char* const frameworks[] = { "juce::", "Steinberg::", "std::", "__gnu_cxx::", "__cxx", "operator new",
                                              "operator delete", "GetPluginFactory" };
    // Searched for anywhere, not just at the start, because a demangled template function begins
    // with its return type, as in "void std::...".
    for (auto* f : frameworks)
        if (qualifiedName.find (f) != std::string::npos)
            return true;
    // True only for a leading underscore: "_init" matches, "my_function" does not.
    return qualifiedName.rfind ("_", 0) == 0;
}

// A plug-in's module: a file inside a bundle folder (Name.vst3/Contents/<arch>/Name.so,
// Name.lv2/Name.so), where hosts find plug-ins. The test program and the system's libraries
// are not.
bool isPlugInModule (const std::string& path)
{
    // The slash requires a folder of that kind in the path; a file that merely ends in ".vst3"
    // does not match.
    for (const char* bundle : { ".vst3/", ".lv2/" })
        if (path.find (bundle) != std::string::npos)
            return true;
    return false;
}

// The functions of one module from its ELF symbol table (which also holds the hidden
// symbols of a plug-in), sorted by address.
struct FunctionTable
{
    struct Function
    {
        // The start is the symbol's value in the file, not an address in the running process; find
        // expects its argument in the same terms.
        uintptr_t start, size;
        std::string name;
    };
    std::vector<Function> functions;

    // Reads the whole file into memory. A file that cannot be read, is not ELF or has no full
    // symbol table leaves the list empty; find then returns an empty name and symbolise falls back
    // to dladdr's.
    explicit FunctionTable (const std::string& path)
    {
        std::ifstream file (path, std::ios::binary);
        const std::vector<char> data ((std::istreambuf_iterator<char> (file)), std::istreambuf_iterator<char>());
        if (data.size() < sizeof (Elf64_Ehdr) || std::memcmp (data.data(), ELFMAG, SELFMAG) != 0)
            return;

        const auto& header = *reinterpret_cast<const Elf64_Ehdr*> (data.data());
        // An offset of zero means the file has no section table. The second test keeps the headers
        // read below within the data.
        if (header.e_shoff == 0 || header.e_shoff + (size_t) header.e_shnum * sizeof (Elf64_Shdr) > data.size())
            return;
        const auto* sections = reinterpret_cast<const Elf64_Shdr*> (data.data() + header.e_shoff);

        for (int i = 0; i < header.e_shnum; ++i)
        {
            const auto& section = sections[i];
            // For a symbol table, sh_link is the index of the section that holds its names. A
            // stripped module has no such table, and nothing is added.
            if (section.sh_type != SHT_SYMTAB || section.sh_link >= header.e_shnum)
                continue;
            const auto& strings = sections[section.sh_link];
            if (section.sh_offset + section.sh_size > data.size() || strings.sh_offset + strings.sh_size > data.size())
                continue;

            const auto* symbols = reinterpret_cast<const Elf64_Sym*> (data.data() + section.sh_offset);
            for (size_t k = 0; k < section.sh_size / sizeof (Elf64_Sym); ++k)
            {
                const auto& symbol = symbols[k];
                // Keeps defined functions only: a value of zero marks symbols that the module
                // imports from elsewhere.
                if (ELF64_ST_TYPE (symbol.st_info) != STT_FUNC || symbol.st_value == 0 || symbol.st_name >= strings.sh_size)
                    continue;
                const char* mangled = data.data() + strings.sh_offset + symbol.st_name;
                int status = 0;
                // Given no buffer, this allocates the result, which is freed below once the name
                // has been copied. Plain C names fail to demangle and are kept as they stand.
                char* demangled = abi::__cxa_demangle (mangled, nullptr, nullptr, &status);
                functions.push_back ({ symbol.st_value, symbol.st_size, status == 0 && demangled != nullptr ? demangled : mangled });
                std::free (demangled);
            }
        }

        // find does a binary search and depends on this order.
        std::sort (functions.begin(), functions.end(), [] (const Function& x, const Function& y) { return x.start < y.start; });
    }

    // Takes the last function that starts at or before the address, then checks that it reaches
    // that far. With start 0x1000 and size 0x40, 0x103f is found and 0x1040 gives an empty string,
    // as does an address before the first function.
    std::string find (uintptr_t address) const
    {
        auto it = std::upper_bound (functions.begin(), functions.end(), address,
                                    [] (uintptr_t a, const Function& f) { return a < f.start; });
        if (it == functions.begin())
            return {};
        --it;
        // A symbol of size zero, as hand-written assembly may have, still matches its own start
        // address.
        return address < it->start + std::max<uintptr_t> (it->size, 1) ? it->name : std::string();
    }
};

// One frame of a recorded stack: its function, if the module names it, and its module.
struct Frame
{
    std::string text;      // "function  [module file]", or "?? +offset  [module file]"
    bool named = false;
    bool ownCode = false;  // in a plug-in's module, and not the framework's
};

// Frames symbolised: the containing function from the module's symbol table, or the exported
// symbol dladdr finds (only one that contains the address); each followed by the module's
// file name.
std::map<void*, Frame> symbolise (const std::vector<void*>& frames)
{
    // One table per module file, so each file is read and parsed once however many frames lie in
    // it.
    std::map<std::string, std::unique_ptr<FunctionTable>> tables;
    std::map<void*, Frame> result;

    for (void* frame : frames)
    {
        // The same return address turns up in many stacks.
        if (result.count (frame) != 0)
            continue;

        Dl_info info {};
        if (dladdr (frame, &info) == 0 || info.dli_fname == nullptr)
        {
            result[frame] = { "??", false, false };
            continue;
        }

        std::string module = info.dli_fname;
        // For the main program dladdr gives the name it was started with, which may lack a folder;
        // /proc/self/exe opens its file regardless.
        const std::string path = module.find ('/') == std::string::npos ? "/proc/self/exe" : module;
        auto& table = tables[path];
        if (table == nullptr)
            table = std::make_unique<FunctionTable> (path);

        // A return address points after its call: look up the byte before it.
        const auto offset = reinterpret_cast<uintptr_t> (frame) - 1 - reinterpret_cast<uintptr_t> (info.dli_fbase);
        // In a position-independent module symbol values count from the load address, hence the
        // subtraction. A module at 0x7f0000 with the return address 0x7f1050 is searched for
        // 0x104f.
        std::string function = table->find (offset);
        if (function.empty() && info.dli_sname != nullptr)
            function = info.dli_sname;

        Frame f;
        f.named = ! function.empty();
        if (! f.named)
        {
            char hex[32];
            std::snprintf (hex, sizeof (hex), "?? +0x%zx", (size_t) offset);
            function = hex;
        }
        // A frame without a name in a plug-in's module counts as own code, so that an unknown
        // function is reported rather than excused.
        f.ownCode = isPlugInModule (path) && ! (f.named && isFrameworkFunction (function));
        const auto slash = module.rfind ('/');
        f.text = function + "  [" + (slash == std::string::npos ? module : module.substr (slash + 1)) + "]";
        result[frame] = f;
    }

    return result;
}
} // namespace

namespace AudioThreadGuard
{
// A plain flag, not a counter: when an inner Scope on the same thread ends, the outer one stops
// watching too. A Scope must also end on the thread that began it.
Scope::Scope() noexcept { guarded = true; }
Scope::~Scope() { guarded = false; }

std::string Violation::describe() const
{
    std::string text = call + (inOwnCode ? " in the plug-in's own code" : " in framework or host code") + ", called from:";
    for (const auto& frame : stack)
        text += "\n    " + frame;
    return text;
}

// Moves the records out under the lock and does the slow symbolising after releasing it, so other
// threads can go on recording meanwhile. Each record is returned once, since the table is emptied.
std::vector<Violation> takeViolations()
{
    std::vector<Record> taken;
    std::size_t lost = 0;
    lockRecords();
    // Allocates while the lock is held. On a watched thread that allocation would be recorded and
    // wait forever for this same lock.
    taken.assign (records, records + numRecords);
    numRecords = 0;
    lost = overflow;
    overflow = 0;
    unlockRecords();

    std::vector<void*> allFrames;
    for (const auto& r : taken)
        allFrames.insert (allFrames.end(), r.frames, r.frames + r.numFrames);
    // All stacks go in together, so that modules and addresses they share are looked up once.
    const auto frames = symbolise (allFrames);

    std::vector<Violation> result;
    for (const auto& r : taken)
    {
        Violation v;
        // Three equal calls read "malloc(64) (3 times)"; a single one has no suffix.
        v.call = std::string (r.call) + (r.times > 1 ? " (" + std::to_string (r.times) + " times)" : "");
        v.kind = r.kind;
        // The first frames are the recorder and the hook itself.
        for (int i = 2; i < r.numFrames; ++i)
        {
            // Cannot throw, as every stored frame of every record was passed to symbolise.
            const auto& frame = frames.at (r.frames[i]);
            v.stack.push_back (frame.text);
            // One own frame anywhere in the stack is enough, so an allocation inside the framework
            // that the plug-in's code brought about counts as its own.
            v.inOwnCode = v.inOwnCode || frame.ownCode;
        }
        result.push_back (std::move (v));
    }
    // The lost calls may be of any kind; the entry carries allocation because a kind is needed,
    // and is marked as own code although no stack is known.
    if (lost > 0)
        result.push_back ({ std::to_string (lost) + " further calls at other places (record table full)", Kind::allocation, {}, true });
    return result;
}

// Runs on over the whole process, so the calls in a stretch of code are the difference between two
// readings.
std::size_t recordedCount() noexcept { return totalRecorded.load(); }

bool watches() noexcept { return true; }
} // namespace AudioThreadGuard

// ---- The watched functions. Each records the call on a watched thread, then does the real work.

using AudioThreadGuard::Kind;

// C linkage gives these the library's exact symbol names, which is what lets them take its place.
extern "C"
{
void* malloc (size_t size)
{
    if (watching())
        record (Kind::allocation, "malloc(%zu)", size);
    return __libc_malloc (size);
}

void* calloc (size_t n, size_t size)
{
    if (watching())
        record (Kind::allocation, "calloc(%zu, %zu)", n, size);
    return __libc_calloc (n, size);
}

void* realloc (void* p, size_t size)
{
    // Recorded whether or not the block has to move or grow.
    if (watching())
        record (Kind::allocation, "realloc(%zu)", size);
    return __libc_realloc (p, size);
}

void free (void* p)
{
    // Freeing null does nothing, so it is not recorded.
    if (p != nullptr && watching())
        record (Kind::allocation, "free");
    __libc_free (p);
}

void* memalign (size_t alignment, size_t size)
{
    if (watching())
        record (Kind::allocation, "memalign(%zu)", size);
    return __libc_memalign (alignment, size);
}

void* aligned_alloc (size_t alignment, size_t size)
{
    if (watching())
        record (Kind::allocation, "aligned_alloc(%zu)", size);
    // Memory from here is released through __libc_free like the rest, as all of it comes from the
    // same allocator.
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** result, size_t alignment, size_t size)
{
    if (watching())
        record (Kind::allocation, "posix_memalign(%zu)", size);
    // Errors are returned, not set in errno. The alignment must be a multiple of the pointer size
    // and a power of two: 24 passes the first test with 8-byte pointers, but 24 & 23 is 16, so it
    // is refused.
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
        record (Kind::allocation, "valloc(%zu)", size);
    return __libc_valloc (size);
}

void* pvalloc (size_t size)
{
    if (watching())
        record (Kind::allocation, "pvalloc(%zu)", size);
    return __libc_pvalloc (size);
}

// Recorded on every call, even if the mutex is free at that moment, so a finding does not depend
// on timing. There is no hook here for the try forms, which do not block.
int pthread_mutex_lock (pthread_mutex_t* m)
{
    TAVILON_REAL (pthread_mutex_lock);
    if (watching())
        record (Kind::lock, "pthread_mutex_lock");
    return real (m);
}

int pthread_rwlock_rdlock (pthread_rwlock_t* l)
{
    TAVILON_REAL (pthread_rwlock_rdlock);
    if (watching())
        record (Kind::lock, "pthread_rwlock_rdlock");
    return real (l);
}

int pthread_rwlock_wrlock (pthread_rwlock_t* l)
{
    TAVILON_REAL (pthread_rwlock_wrlock);
    if (watching())
        record (Kind::lock, "pthread_rwlock_wrlock");
    return real (l);
}

int pthread_spin_lock (pthread_spinlock_t* l)
{
    TAVILON_REAL (pthread_spin_lock);
    if (watching())
        record (Kind::lock, "pthread_spin_lock");
    return real (l);
}

int sem_wait (sem_t* s)
{
    TAVILON_REAL (sem_wait);
    // Recorded before the real call, so the entry exists even if the wait never returns.
    if (watching())
        record (Kind::wait, "sem_wait");
    return real (s);
}

int sem_timedwait (sem_t* s, const struct timespec* t)
{
    TAVILON_REAL (sem_timedwait);
    if (watching())
        record (Kind::wait, "sem_timedwait");
    return real (s, t);
}

int pthread_cond_wait (pthread_cond_t* c, pthread_mutex_t* m)
{
    TAVILON_REAL (pthread_cond_wait);
    if (watching())
        record (Kind::wait, "pthread_cond_wait");
    return real (c, m);
}

int pthread_cond_timedwait (pthread_cond_t* c, pthread_mutex_t* m, const struct timespec* t)
{
    TAVILON_REAL (pthread_cond_timedwait);
    if (watching())
        record (Kind::wait, "pthread_cond_timedwait");
    return real (c, m, t);
}

// The timed forms, and those on a given clock (what std::condition_variable::wait_for and
// std::timed_mutex use).
int pthread_cond_clockwait (pthread_cond_t* c, pthread_mutex_t* m, clockid_t clock, const struct timespec* t)
{
    TAVILON_REAL (pthread_cond_clockwait);
    if (watching())
        record (Kind::wait, "pthread_cond_clockwait");
    return real (c, m, clock, t);
}

int sem_clockwait (sem_t* s, clockid_t clock, const struct timespec* t)
{
    TAVILON_REAL (sem_clockwait);
    if (watching())
        record (Kind::wait, "sem_clockwait");
    return real (s, clock, t);
}

int pthread_mutex_timedlock (pthread_mutex_t* m, const struct timespec* t)
{
    TAVILON_REAL (pthread_mutex_timedlock);
    if (watching())
        record (Kind::lock, "pthread_mutex_timedlock");
    return real (m, t);
}

int pthread_mutex_clocklock (pthread_mutex_t* m, clockid_t clock, const struct timespec* t)
{
    TAVILON_REAL (pthread_mutex_clocklock);
    if (watching())
        record (Kind::lock, "pthread_mutex_clocklock");
    return real (m, clock, t);
}

int pthread_rwlock_timedrdlock (pthread_rwlock_t* l, const struct timespec* t)
{
    TAVILON_REAL (pthread_rwlock_timedrdlock);
    if (watching())
        record (Kind::lock, "pthread_rwlock_timedrdlock");
    return real (l, t);
}

int pthread_rwlock_timedwrlock (pthread_rwlock_t* l, const struct timespec* t)
{
    TAVILON_REAL (pthread_rwlock_timedwrlock);
    if (watching())
        record (Kind::lock, "pthread_rwlock_timedwrlock");
    return real (l, t);
}

int pthread_rwlock_clockrdlock (pthread_rwlock_t* l, clockid_t clock, const struct timespec* t)
{
    TAVILON_REAL (pthread_rwlock_clockrdlock);
    if (watching())
        record (Kind::lock, "pthread_rwlock_clockrdlock");
    return real (l, clock, t);
}

int pthread_rwlock_clockwrlock (pthread_rwlock_t* l, clockid_t clock, const struct timespec* t)
{
    TAVILON_REAL (pthread_rwlock_clockwrlock);
    if (watching())
        record (Kind::lock, "pthread_rwlock_clockwrlock");
    return real (l, clock, t);
}

int pthread_join (pthread_t t, void** result)
{
    TAVILON_REAL (pthread_join);
    if (watching())
        record (Kind::wait, "pthread_join");
    return real (t, result);
}

int nanosleep (const struct timespec* t, struct timespec* remaining)
{
    TAVILON_REAL (nanosleep);
    if (watching())
        record (Kind::wait, "nanosleep");
    return real (t, remaining);
}

int clock_nanosleep (clockid_t clock, int flags, const struct timespec* t, struct timespec* remaining)
{
    TAVILON_REAL (clock_nanosleep);
    if (watching())
        record (Kind::wait, "clock_nanosleep");
    return real (clock, flags, t, remaining);
}

int usleep (useconds_t microseconds)
{
    TAVILON_REAL (usleep);
    if (watching())
        record (Kind::wait, "usleep(%u)", (unsigned) microseconds);
    return real (microseconds);
}

unsigned int sleep (unsigned int seconds)
{
    TAVILON_REAL (sleep);
    if (watching())
        record (Kind::wait, "sleep(%u)", seconds);
    return real (seconds);
}

int sched_yield()
{
    TAVILON_REAL (sched_yield);
    // Giving up the processor counts as a wait, though the thread stays runnable.
    if (watching())
        record (Kind::wait, "sched_yield");
    return real();
}

int poll (struct pollfd* fds, nfds_t n, int timeout)
{
    TAVILON_REAL (poll);
    // A timeout of zero, which returns at once, is recorded as well.
    if (watching())
        record (Kind::wait, "poll");
    return real (fds, n, timeout);
}

int select (int n, fd_set* r, fd_set* w, fd_set* e, struct timeval* timeout)
{
    TAVILON_REAL (select);
    if (watching())
        record (Kind::wait, "select");
    return real (n, r, w, e, timeout);
}

int epoll_wait (int fd, struct epoll_event* events, int n, int timeout)
{
    TAVILON_REAL (epoll_wait);
    if (watching())
        record (Kind::wait, "epoll_wait");
    return real (fd, events, n, timeout);
}

// Catches waits built straight on the futex call, which go past the pthread and semaphore hooks.
long syscall (long number, ...)
{
    TAVILON_REAL (syscall);
    va_list args;
    va_start (args, number);
    // The number of arguments passed is not known here, so six, the most a Linux system call
    // takes, are read and forwarded; the kernel ignores those a call does not use.
    long a[6];
    for (auto& v : a)
        v = va_arg (args, long);
    va_end (args);

    if (number == SYS_futex && watching())
    {
        // The mask removes the option bits: FUTEX_WAIT_PRIVATE is 128, and without its private
        // flag it becomes 0, FUTEX_WAIT. Wake operations do not block and are not recorded.
        const int op = (int) a[1] & FUTEX_CMD_MASK;
        if (op == FUTEX_WAIT || op == FUTEX_WAIT_BITSET || op == FUTEX_LOCK_PI)
            record (Kind::wait, "futex wait");
    }
    return real (number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

int open (const char* path, int flags, ...)
{
    TAVILON_REAL (open);
    // The mode is passed only with flags that can create a file; otherwise zero is forwarded.
    mode_t mode = 0;
    if ((flags & (O_CREAT | O_TMPFILE)) != 0)
    {
        va_list args;
        va_start (args, flags);
        mode = (mode_t) va_arg (args, int);
        va_end (args);
    }
    if (watching())
        record (Kind::fileAccess, "open");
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
        record (Kind::fileAccess, "openat");
    return real (dir, path, flags, mode);
}

// Needs a hook of its own, because glibc opens the file internally without going through the
// public open.
FILE* fopen (const char* path, const char* mode)
{
    TAVILON_REAL (fopen);
    if (watching())
        record (Kind::fileAccess, "fopen");
    return real (path, mode);
}

ssize_t read (int fd, void* buffer, size_t n)
{
    TAVILON_REAL (read);
    // Applies to any descriptor, so reading from a pipe or socket is recorded as file access too.
    if (watching())
        record (Kind::fileAccess, "read");
    return real (fd, buffer, n);
}

ssize_t write (int fd, const void* buffer, size_t n)
{
    TAVILON_REAL (write);
    if (watching())
        record (Kind::fileAccess, "write");
    return real (fd, buffer, n);
}
}

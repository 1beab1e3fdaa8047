// malloc, calloc, realloc, free and pthread_mutex_lock of the program, counted by the stand-in's
// audio-thread probe while a perform routine runs; linked into a program, never into a library.
#include "max/max_host.h"

#include <cstddef>
#include <pthread.h>

#if defined(__GLIBC__) && defined(__x86_64__)

extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void __libc_free(void *);
void *__libc_memalign(size_t, size_t);
// the lock glibc exports under its own name, bound to the version that x86-64 has had always
__asm__(".symver qlnmax_real_mutex_lock, __pthread_mutex_lock@GLIBC_2.2.5");
int qlnmax_real_mutex_lock(pthread_mutex_t *);
void qlnmax_probe_note(int event);
void qlnmax_probe_libc_wrapped(void);
}

namespace {

// Off until the program's own constructors run: the stand-in library is set up by then, and
// what the loader allocates before is no block's doing.
bool g_armed = false;

__attribute__((constructor)) void arm()
{
    g_armed = true;
    qlnmax_probe_libc_wrapped();
}

inline void note(qlnmax::ProbeEvent e)
{
    if (g_armed)
        qlnmax_probe_note(int(e));
}

} // namespace

extern "C" {

void *malloc(size_t n)
{
    note(qlnmax::ProbeEvent::Malloc);
    return __libc_malloc(n);
}

void *calloc(size_t n, size_t size)
{
    note(qlnmax::ProbeEvent::Malloc);
    return __libc_calloc(n, size);
}

void *realloc(void *p, size_t n)
{
    note(qlnmax::ProbeEvent::Malloc);
    return __libc_realloc(p, n);
}

void free(void *p)
{
    if (p)
        note(qlnmax::ProbeEvent::Free);
    __libc_free(p);
}

void *aligned_alloc(size_t alignment, size_t n)
{
    note(qlnmax::ProbeEvent::Malloc);
    return __libc_memalign(alignment, n);
}

void *memalign(size_t alignment, size_t n)
{
    note(qlnmax::ProbeEvent::Malloc);
    return __libc_memalign(alignment, n);
}

int posix_memalign(void **out, size_t alignment, size_t n)
{
    note(qlnmax::ProbeEvent::Malloc);
    if (alignment < sizeof(void *) || (alignment & (alignment - 1)) != 0)
        return 22; // EINVAL
    void *p = __libc_memalign(alignment, n);
    if (!p && n)
        return 12; // ENOMEM
    *out = p;
    return 0;
}

int pthread_mutex_lock(pthread_mutex_t *m)
{
    note(qlnmax::ProbeEvent::MutexLock);
    return qlnmax_real_mutex_lock(m);
}

} // extern "C"

#endif

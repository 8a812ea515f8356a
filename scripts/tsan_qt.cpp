// Loaded (LD_PRELOAD) into the programs of the ThreadSanitizer run only, built without instrumentation.
// Qt comes from the system, not built for ThreadSanitizer: what it does between threads is invisible
// to the tool. Here the few hand-overs that the module relies on are made visible, with the ordering
// that Qt really gives them, so that a report means a real race and not a blind spot:
//
// - A QProcess child: Qt starts it with clone(CLONE_VM | CLONE_VFORK), so the child runs in the
//   parent's memory until it executes the program, and on its way calls functions that ThreadSanitizer
//   intercepts, on the parent's own bookkeeping: from then on the parent's locks no longer count as
//   synchronisation and every access a lock orders is reported as a race. ThreadSanitizer turns vfork()
//   into fork() for this reason, but Qt calls clone() directly; here such a clone() becomes a fork()
//   too, with the pidfd asked for opened afterwards. Every other clone() goes to the C library.
// - QMetaObject::invokeMethod with a function: what the calling thread did before the call happens
//   before the function runs on the receiver's thread, and (blocking call) what the function did
//   happens before the caller goes on. Qt orders this with its own locks, which the tool cannot see.
// - QSemaphore: a release happens before the acquire that takes it (Qt's futex, not seen either).
#define QT_NO_VERSION_TAGGING  // loaded into programs without Qt too
#include <QMetaObject>
#include <QSemaphore>

#include <dlfcn.h>
#include <errno.h>
#include <sched.h>
#include <signal.h>
#include <stdarg.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

// Weak: the library is harmless in a program without ThreadSanitizer (ctest, the sqlite3 shell).
extern "C" {
__attribute__((weak)) void __tsan_acquire(void* addr);
__attribute__((weak)) void __tsan_release(void* addr);
}

namespace {

void adquirir(void* chave) {
    if (__tsan_acquire) __tsan_acquire(chave);
}
void liberar(void* chave) {
    if (__tsan_release) __tsan_release(chave);
}

template <class F>
F real(const char* name) {
    void* f = dlsym(RTLD_NEXT, name);
    if (!f) {
        static const char msg[] = "tsan_qt: a function to wrap was not found\n";
        (void)!write(2, msg, sizeof msg - 1);
        abort();
    }
    return reinterpret_cast<F>(f);
}

// The function given to invokeMethod, wrapped: it acquires what the caller released before it runs,
// and releases what it did for a caller that waits for it. `chave` is the address both sides use; it
// lives as long as either side needs it.
struct Chave {
    char c;
};

class FuncaoAnotada : public QtPrivate::QSlotObjectBase {
public:
    FuncaoAnotada(QtPrivate::QSlotObjectBase* f, std::shared_ptr<Chave> chave)
        : QSlotObjectBase(&impl), funcao_(f), chave_(std::move(chave)) {}

private:
    static void impl(int which, QSlotObjectBase* self, QObject* receptor, void** args, bool* ret) {
        auto* a = static_cast<FuncaoAnotada*>(self);
        switch (which) {
            case Destroy:  // on whichever thread drops the last reference, after the call
                adquirir(a->chave_.get());
                a->funcao_->destroyIfLastRef();
                delete a;
                break;
            case Call:
                adquirir(a->chave_.get());
                a->funcao_->call(receptor, args);
                liberar(a->chave_.get());
                break;
            case Compare:
                if (ret) *ret = false;
                break;
        }
    }
    QtPrivate::QSlotObjectBase* funcao_;
    std::shared_ptr<Chave> chave_;
};

}  // namespace

bool QMetaObject::invokeMethodImpl(QObject* objeto, QtPrivate::QSlotObjectBase* funcao, Qt::ConnectionType tipo,
                                   void* ret) {
    using Fn = bool (*)(QObject*, QtPrivate::QSlotObjectBase*, Qt::ConnectionType, void*);
    static const Fn original =
        real<Fn>("_ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPv");
    if (!funcao) return original(objeto, funcao, tipo, ret);
    auto chave = std::make_shared<Chave>();
    auto* anotada = new FuncaoAnotada(funcao, chave);
    liberar(chave.get());
    const bool ok = original(objeto, anotada, tipo, ret);
    // A blocking call has run the function by now; a queued one has not waited for it.
    if ((int(tipo) & 0xf) == Qt::BlockingQueuedConnection) adquirir(chave.get());
    return ok;
}

void QSemaphore::release(int n) {
    using Fn = void (*)(QSemaphore*, int);
    static const Fn original = real<Fn>("_ZN10QSemaphore7releaseEi");
    liberar(this);
    original(this, n);
}

void QSemaphore::acquire(int n) {
    using Fn = void (*)(QSemaphore*, int);
    static const Fn original = real<Fn>("_ZN10QSemaphore7acquireEi");
    original(this, n);
    adquirir(this);
}

bool QSemaphore::tryAcquire(int n) {
    using Fn = bool (*)(QSemaphore*, int);
    static const Fn original = real<Fn>("_ZN10QSemaphore10tryAcquireEi");
    const bool ok = original(this, n);
    if (ok) adquirir(this);
    return ok;
}

bool QSemaphore::tryAcquire(int n, int timeout) {
    using Fn = bool (*)(QSemaphore*, int, int);
    static const Fn original = real<Fn>("_ZN10QSemaphore10tryAcquireEii");
    const bool ok = original(this, n, timeout);
    if (ok) adquirir(this);
    return ok;
}

#ifndef CLONE_PIDFD
#define CLONE_PIDFD 0x00001000
#endif
#ifndef SYS_pidfd_open
#define SYS_pidfd_open 434
#endif

extern "C" int clone(int (*fn)(void*), void* stack, int flags, void* arg, ...) {
    va_list ap;
    va_start(ap, arg);
    pid_t* ptid = va_arg(ap, pid_t*);
    void* tls = va_arg(ap, void*);
    pid_t* ctid = va_arg(ap, pid_t*);
    va_end(ap);

    const int vforkLike = CLONE_VM | CLONE_VFORK;
    const int handled = vforkLike | CLONE_PIDFD | 0xff;  // the low byte: the signal sent at the child's end
    if ((flags & vforkLike) != vforkLike || (flags & ~handled) != 0) {
        using Fn = int (*)(int (*)(void*), void*, int, void*, ...);
        static const Fn original = real<Fn>("clone");
        return original(fn, stack, flags, arg, ptid, tls, ctid);
    }
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) _exit(fn(arg));
    if (flags & CLONE_PIDFD) {
        const int fd = int(syscall(SYS_pidfd_open, pid, 0));
        if (fd < 0) {
            const int e = errno;
            kill(pid, SIGKILL);
            errno = e;
            return -1;
        }
        *ptid = fd;
    }
    return pid;
}

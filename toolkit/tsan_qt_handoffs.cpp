// Built only into the ThreadSanitizer build (MIRVANTO_SANITIZE=thread).
//
// The distribution's Qt is not built with the sanitizer, and its own locks
// (QMutex on futexes, reference counts) are invisible to it. Work handed to
// a thread pool, a future's last reference and a call queued to another
// thread's event loop are therefore ordered in fact but not in the
// sanitizer's eyes, and every such hand-off would be reported as a race in
// our code. The linker sends our calls of these Qt functions here
// (-Wl,--wrap, see the top-level CMakeLists.txt); each tells the sanitizer
// of the ordering Qt provides and calls Qt's own function.

#include <QFutureInterface>
#include <QMetaObject>
#include <QRunnable>
#include <QThreadPool>

#include <sanitizer/tsan_interface.h>

#include <functional>
#include <mutex>

extern "C" {
void __real__ZN11QThreadPool5startEP9QRunnablei(QThreadPool* pool, QRunnable* runnable, int priority);
bool __real__ZNK20QFutureInterfaceBase6derefTEv(const QFutureInterfaceBase* future);
bool __real__ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPv(
    QObject* object, QtPrivate::QSlotObjectBase* slot, Qt::ConnectionType type, void* ret);
}

namespace {

// Runs the runnable it was given after taking over what the thread that
// started it had done.
class HandedOverRunnable final : public QRunnable {
public:
    explicit HandedOverRunnable(QRunnable* inner)
        : m_inner(inner)
    {
        setAutoDelete(true);
    }

    void run() override
    {
        __tsan_acquire(this);
        // As the pool itself does: ownership is read before the run.
        const bool owned = m_inner->autoDelete();
        m_inner->run();
        if (owned)
            delete m_inner;
    }

private:
    QRunnable* m_inner;
};

// Calls the slot it was given on the receiving thread after taking over
// what the sending thread had done.
class HandedOverSlot final : public QtPrivate::QSlotObjectBase {
public:
    explicit HandedOverSlot(QtPrivate::QSlotObjectBase* inner)
        : QSlotObjectBase(&impl)
        , m_inner(inner)
    {
    }

private:
    static void impl(int which, QSlotObjectBase* base, QObject* receiver, void** args, bool* ret)
    {
        auto* self = static_cast<HandedOverSlot*>(base);
        switch (which) {
        case Destroy:
            __tsan_acquire(self);
            self->m_inner->destroyIfLastRef();
            delete self;
            break;
        case Call:
            __tsan_acquire(self);
            self->m_inner->call(receiver, args);
            // The event that holds the call drops its reference inside Qt
            // afterwards; when the posting thread's reference is the last,
            // that thread destroys the slot (see Destroy) after this call.
            __tsan_release(self);
            break;
        default:
            if (ret)
                *ret = false;
            break;
        }
    }

    QtPrivate::QSlotObjectBase* m_inner;
};

} // namespace

extern "C" {

void __wrap__ZN11QThreadPool5startEP9QRunnablei(QThreadPool* pool, QRunnable* runnable, int priority)
{
    if (!runnable) {
        __real__ZN11QThreadPool5startEP9QRunnablei(pool, runnable, priority);
        return;
    }
    auto* handed = new HandedOverRunnable(runnable);
    __tsan_release(handed);
    __real__ZN11QThreadPool5startEP9QRunnablei(pool, handed, priority);
}

// QThreadPool::start(std::function<void()>, int): the function arrives by
// invisible reference, as the ABI passes a class with a destructor.
void __wrap__ZN11QThreadPool5startESt8functionIFvvEEi(QThreadPool* pool, std::function<void()>* work, int priority)
{
    __wrap__ZN11QThreadPool5startEP9QRunnablei(pool, QRunnable::create(std::move(*work)), priority);
}

// The last reference of a future frees its results: an acquire-release
// count, as Qt's own is.
bool __wrap__ZNK20QFutureInterfaceBase6derefTEv(const QFutureInterfaceBase* future)
{
    void* shared = &const_cast<QFutureInterfaceBase*>(future)->resultStoreBase();
    __tsan_release(shared);
    const bool alive = __real__ZNK20QFutureInterfaceBase6derefTEv(future);
    if (!alive)
        __tsan_acquire(shared);
    return alive;
}

bool __wrap__ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPv(
    QObject* object, QtPrivate::QSlotObjectBase* slot, Qt::ConnectionType type, void* ret)
{
    if (!slot || type != Qt::QueuedConnection)
        return __real__ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPv(
            object, slot, type, ret);
    auto* handed = new HandedOverSlot(slot);
    __tsan_release(handed);
    // Threads posting at once grow the receiver's event list under Qt's
    // own lock; this one, which the sanitizer sees, orders them for it.
    static std::mutex posting;
    std::lock_guard lock(posting);
    return __real__ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPv(
        object, handed, type, ret);
}

} // extern "C"

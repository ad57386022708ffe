/*
 * Maps handle values to shared pointers to kernel objects and counts, per object, the handles that
 * name it, so that CloseHandle calls OnLastHandleClosed once, when that count reaches zero.
 * DuplicateHandle adds a further handle to an object already named. One lock and one condition
 * variable, with a wake counter, serve every waiter, and each close wakes them. The last error is
 * kept per thread.
 */
#include "platform/kernel/handles.h"

#include <unordered_map>

#include "platform/kernel/process.h"
#include "platform/kernel/threads.h"

namespace platform {
namespace {

struct HandleTable {
    std::mutex lock;
    std::unordered_map<uintptr_t, std::shared_ptr<KernelObject>> objects;
    std::unordered_map<const KernelObject*, int> handleCounts;
    // Handles start at 0x1000 and step by 4, so the first three are 0x1000, 0x1004 and 0x1008.
    uintptr_t next = 0x1000;
};

HandleTable& Table() {
    static HandleTable* table = new HandleTable;  // never destroyed: threads may outlive statics
    return *table;
}

}  // namespace

HANDLE InsertHandle(std::shared_ptr<KernelObject> object) {
    HandleTable& table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    uintptr_t value = table.next;
    table.next += 4;
    ++table.handleCounts[object.get()];
    table.objects.emplace(value, std::move(object));
    return reinterpret_cast<HANDLE>(value);
}

// The copied pointer keeps the object alive after its handle is closed, for as long as the caller
// holds it.
std::shared_ptr<KernelObject> LookupHandle(HANDLE handle) {
    HandleTable& table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    auto it = table.objects.find(reinterpret_cast<uintptr_t>(handle));
    return it == table.objects.end() ? nullptr : it->second;
}

std::mutex& WaitLock() {
    static std::mutex* lock = new std::mutex;
    return *lock;
}

std::condition_variable_any& WaitCondition() {
    static std::condition_variable_any* condition = new std::condition_variable_any;
    return *condition;
}

namespace {
uint64_t g_wakeCount = 0;  // under WaitLock()
}  // namespace

void NotifyWaitersLocked() {
    ++g_wakeCount;
    WaitCondition().notify_all();
}

uint64_t WakeCountLocked() {
    return g_wakeCount;
}

}  // namespace platform

namespace {
bool IsPseudoHandle(HANDLE handle) {
    return handle == GetCurrentThread() || handle == GetCurrentProcess();
}
}  // namespace

BOOL CloseHandle(HANDLE handle) {
    using namespace platform;
    if (IsPseudoHandle(handle)) {
        return TRUE;
    }
    std::shared_ptr<KernelObject> object;
    bool last = false;
    {
        HandleTable& table = Table();
        std::lock_guard<std::mutex> guard(table.lock);
        auto it = table.objects.find(reinterpret_cast<uintptr_t>(handle));
        if (it == table.objects.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        // The moved-out pointer keeps the object alive past the erase. OnLastHandleClosed then
        // runs after the table lock is released, because that mutex is not recursive and an
        // override may use the table.
        object = std::move(it->second);
        table.objects.erase(it);
        auto count = table.handleCounts.find(object.get());
        if (--count->second == 0) {
            table.handleCounts.erase(count);
            last = true;
        }
    }
    // With a handle and its duplicate, the first close only lowers the count to 1, and the second
    // close makes this call.
    if (last) {
        object->OnLastHandleClosed();
    }
    {
        // A thread waiting on the closed handle finds out at once.
        std::lock_guard<std::mutex> guard(WaitLock());
        NotifyWaitersLocked();
    }
    return TRUE;
}

BOOL DuplicateHandle(HANDLE, HANDLE source, HANDLE, LPHANDLE target, DWORD, BOOL, DWORD) {
    // The current-thread pseudo handle becomes that thread's own object, so the duplicate is an
    // ordinary table handle. The process arguments, access and options are unused.
    std::shared_ptr<platform::KernelObject> object = source == GetCurrentThread()
                                                         ? platform::CurrentThreadObject()
                                                         : platform::LookupHandle(source);
    if (!object || !target) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *target = platform::InsertHandle(std::move(object));
    return TRUE;
}

namespace {
// Each thread has its own value, starting at 0.
thread_local DWORD t_lastError = 0;
}

DWORD GetLastError() {
    return t_lastError;
}
void SetLastError(DWORD error) {
    t_lastError = error;
}

// Locks on lock files, over the platform's (native::TryLock, native::WaitForLock).
#include "file_system.h"

#include "file_native.h"

namespace jotwick::fs {

FileLock::FileLock() noexcept : m_handle(native::kNoHandle) {}

FileLock::~FileLock() { Release(); }

bool FileLock::Acquire(std::u16string_view lockPath, std::chrono::milliseconds timeout) {
    // A lock held before is given up first, even if the new one is then not obtained.
    Release();
    native::File lock = native::OpenLockFile(lockPath);
    if (!native::TryLock(lock.Get(), lockPath) && !native::WaitForLock(lock, timeout, lockPath))
        return false;
    // Takes the handle out of `lock`, whose destructor would otherwise close the file and end the
    // lock; on a timeout or an exception it does just that.
    m_handle = lock.Release();
    return true;
}

bool FileLock::Join(std::u16string_view lockPath, std::intptr_t handle) {
    Release();
    return native::JoinLock(lockPath, handle, m_handle);
}

std::intptr_t FileLock::Share() {
    if (m_handle == native::kNoHandle) return -1;
    return native::ShareLock(m_handle);
}

void FileLock::Release() noexcept {
    if (m_handle == native::kNoHandle) return;
    (void)native::Close(m_handle); // closing the file ends its lock
    // Makes a second Release, such as the destructor's, do nothing.
    m_handle = native::kNoHandle;
}

bool FileLock::Held() const noexcept { return m_handle != native::kNoHandle; }

} // namespace jotwick::fs

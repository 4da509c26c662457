// A counting semaphore.
#ifndef QUARN_SUPPORT_SEMAPHORE_H
#define QUARN_SUPPORT_SEMAPHORE_H

#include <semaphore.h>

namespace Quarn {
namespace Support {

/// A counting semaphore; Down() waits without a time limit until the count is above 0.
class Semaphore {
public:
    /// Count 0. Throws std::bad_alloc when the system cannot create the semaphore.
    Semaphore();

    /// The given initial count. Throws std::bad_alloc when the system cannot create the
    /// semaphore or the count exceeds the system's limit.
    explicit Semaphore(unsigned int in_count);

    ~Semaphore();

    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    /// Raises the count by one, waking one waiter.
    void Up() const;

    /// Waits until the count is above 0, lowers it by one and returns true.
    bool Down() const;

private:
    mutable sem_t m_semaphore;
};

}  // namespace Support
}  // namespace Quarn

#endif

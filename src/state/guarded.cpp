/*
 * Builds the error that `Guarded::with` answers once its lock is broken.
 */
#include "state/guarded.hpp"

namespace state {

error::AppError lock_error() {
    return error::AppError::failed("a lock was poisoned by an earlier panic: restart Quorvelle");
}

}  // namespace state

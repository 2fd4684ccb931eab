/*
 * Builds the worker as a CFairPool whose limits include `threads` and `capacity`, forwarding the
 * thread starter.
 */
#include "foundation/base/bounded_worker.h"

#include <utility>

CBoundedWorker::CBoundedWorker(size_t capacity, size_t threads, ThreadStarter start_thread)
    : pool_(CFairPool::Limits{threads, 0, capacity, 1}, std::move(start_thread)) {}

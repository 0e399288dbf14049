// System calls that may wait on something outside the process: opening a
// FIFO waits for its other end, reading or writing one waits for the peer, a
// slow disk waits for the device. The core makes such calls through
// `blocking_call`, which runs them through the runner installed on the
// calling thread; the binding layer installs one that lets the interpreter's
// other threads run meanwhile (so a Python thread at the other end of a FIFO
// is not locked out), native callers install none.
//
// A blocking call's body touches only native memory owned by the call: its
// own buffers, descriptors and strings, never data a Python object owns.
#pragma once

#include <type_traits>

namespace zuv {

// Runs `body(context)` and returns when it has returned (or rethrows what it threw).
using BlockingRunner = void (*)(void (*body)(void*), void* context);

namespace detail {
inline thread_local BlockingRunner current_blocking_runner = nullptr;
}  // namespace detail

// Installs `runner` on this thread for the scope's lifetime, restoring the
// previous one (scopes nest).
class BlockingRunnerScope {
public:
    explicit BlockingRunnerScope(BlockingRunner runner) noexcept : previous_(detail::current_blocking_runner) {
        detail::current_blocking_runner = runner;
    }
    ~BlockingRunnerScope() { detail::current_blocking_runner = previous_; }
    BlockingRunnerScope(const BlockingRunnerScope&) = delete;
    BlockingRunnerScope& operator=(const BlockingRunnerScope&) = delete;

private:
    BlockingRunner previous_;
};

// Runs `body()` through this thread's runner, or directly when there is none.
template <class Body>
void blocking_call(Body&& body) {
    const BlockingRunner runner = detail::current_blocking_runner;
    if (runner == nullptr) {
        body();
        return;
    }
    runner([](void* context) { (*static_cast<std::remove_reference_t<Body>*>(context))(); }, &body);
}

}  // namespace zuv

// Cooperative interruption of long loops.
//
// The core knows nothing of Python. A loop whose length a caller controls
// (time steps, relaxation sweeps, tightening steps, large sample counts) takes
// an `InterruptPoll` and calls it between units of work; the binding layer
// passes one that raises KeyboardInterrupt when Ctrl-C is pending (see
// `python_interrupt_poll` in py_boundary.hpp), native callers pass nothing.
// Polling reads no data and writes none, so results are the same bits with and
// without it; a loop that is interrupted must leave its object as it found it
// or in a documented state.
#ifndef ZUV_COMMON_INTERRUPT_HPP
#define ZUV_COMMON_INTERRUPT_HPP

#include <cstdint>
#include <functional>
#include <utility>

namespace zuv {

// Returns normally to continue; throws to stop the loop.
using InterruptPoll = std::function<void()>;

// Calls a poll once per `budget` units of counted work, so a loop can report
// work at its natural grain (one pair interaction, one sample) while the poll
// itself runs a few hundred times per second at most.
class InterruptGate {
public:
    // About 1e7 cheap floating-point terms: a few milliseconds of work.
    static constexpr std::uint64_t kDefaultBudget = 10'000'000;

    explicit InterruptGate(InterruptPoll poll, std::uint64_t budget = kDefaultBudget)
        : poll_(std::move(poll)), budget_(budget == 0 ? 1 : budget) {}

    // Counts `work` units and polls when the budget is used up.
    void spend(std::uint64_t work) {
        spent_ += work;
        if (spent_ >= budget_) {
            spent_ = 0;
            poll_now();
        }
    }

    void poll_now() const {
        if (poll_) {
            poll_();
        }
    }

private:
    InterruptPoll poll_;
    std::uint64_t budget_;
    std::uint64_t spent_ = 0;
};

// A poll that remembers whether it stopped the work it was handed to. Callers
// that turn any failure of that work into a status use it to let an
// interruption through instead of reporting it as a failure.
class RecordingPoll {
public:
    explicit RecordingPoll(InterruptPoll poll) : poll_(std::move(poll)) {}
    RecordingPoll(const RecordingPoll&) = delete;
    RecordingPoll& operator=(const RecordingPoll&) = delete;

    // The poll to hand on (empty when there is none); it refers to this
    // object, so it must not outlive it.
    InterruptPoll poll() {
        if (!poll_) {
            return {};
        }
        return [this] {
            try {
                poll_();
            } catch (...) {
                interrupted_ = true;
                throw;
            }
        };
    }

    bool interrupted() const { return interrupted_; }

private:
    InterruptPoll poll_;
    bool interrupted_ = false;
};

}  // namespace zuv

#endif  // ZUV_COMMON_INTERRUPT_HPP

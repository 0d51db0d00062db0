#pragma once
// Whether the server serves as well as it can: starting until every configured voice is
// loaded and every festival-mode script has a warm Festival process, ready from then on
// (a later change of the configuration does not take it back), stopping once a stop was
// asked. The HTTP front end answers GET /ready from it; the entry point sets it and tells
// the service manager. Safe from any thread.

#include <atomic>

namespace tts {

class ServiceReadiness {
public:
    enum class State { starting, ready, stopping };

    State state() const { return state_.load(); }
    // Ready, unless stopping; true when this call made it ready.
    bool mark_ready()
    {
        State starting = State::starting;
        return state_.compare_exchange_strong(starting, State::ready);
    }
    void mark_stopping() { state_ = State::stopping; }

private:
    std::atomic<State> state_{State::starting};
};

} // namespace tts

/*
 * Writes protocol replies and speech events to one file descriptor under one mutex. begin_message
 * gives each message a number, which the job passes back with its events; an event with an
 * outdated number, or one that comes after the message has ended, is dropped. The _locked methods
 * expect the caller to hold the mutex, which is not recursive, so they must not take it
 * themselves.
 */
#include "speechd_module/module_output.h"

#include <cerrno>
#include <unistd.h>

namespace tts::speechd {

ModuleOutput::ModuleOutput(int fd) : fd_(fd) {}

void ModuleOutput::write_locked(std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return; // speech-dispatcher has gone; the command loop ends at its end of input
        }
        // A write may take only part of the bytes; the loop sends the rest.
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

void ModuleOutput::write_event_locked(std::string_view event)
{
    // A message that ends or stops before any audio still gets its 701 BEGIN, directly ahead of
    // the 702 or 703.
    if (begun_)
        return write_locked(event);
    begun_ = true;
    write_locked("701 BEGIN\n" + std::string(event));
}

void ModuleOutput::reply(std::string_view lines)
{
    const std::lock_guard lock(output_mutex_);
    write_locked(lines);
}

std::uint64_t ModuleOutput::begin_message(std::string_view accepted)
{
    const std::lock_guard lock(output_mutex_);
    // The new number makes events of an earlier job fail their check, although speaking_ is true
    // again.
    ++message_;
    speaking_ = true;
    stop_requested_ = false;
    pause_requested_ = false;
    begun_ = false;
    write_locked(accepted);
    return message_;
}

bool ModuleOutput::audio(std::uint64_t message, std::string_view audio_message)
{
    if (stop_requested_)
        return false;
    const std::lock_guard lock(output_mutex_);
    if (message != message_ || !speaking_)
        return false;
    write_event_locked(audio_message);
    return true;
}

bool ModuleOutput::mark(std::uint64_t message, std::string_view name)
{
    if (stop_requested_)
        return false;
    const std::lock_guard lock(output_mutex_);
    if (message != message_ || !speaking_)
        return false;
    std::string lines = "700-" + std::string(name) + "\n700 INDEX MARK\n";
    // Clearing speaking_ here makes this call return false and turns a later end() into a no-op,
    // so no 702 END follows the 704 PAUSE.
    if (pause_requested_) {
        lines += "704 PAUSE\n";
        speaking_ = false;
    }
    write_event_locked(lines);
    return speaking_;
}

bool ModuleOutput::icon(std::uint64_t message, std::string_view name)
{
    if (stop_requested_)
        return false;
    const std::lock_guard lock(output_mutex_);
    if (message != message_ || !speaking_)
        return false;
    write_event_locked("706-" + std::string(name) + "\n706 ICON\n");
    return true;
}

void ModuleOutput::end(std::uint64_t message)
{
    const std::lock_guard lock(output_mutex_);
    if (message != message_ || !speaking_)
        return;
    speaking_ = false;
    write_event_locked("702 END\n");
}

bool ModuleOutput::stop()
{
    stop_requested_ = true;
    const std::lock_guard lock(output_mutex_);
    if (!speaking_)
        return false;
    speaking_ = false;
    write_event_locked("703 STOP\n");
    return true;
}

void ModuleOutput::request_pause()
{
    const std::lock_guard lock(output_mutex_);
    // A pause asked for while nothing is being spoken is not kept for the next message.
    pause_requested_ = speaking_;
}

bool ModuleOutput::speaking() const
{
    const std::lock_guard lock(output_mutex_);
    return speaking_;
}

} // namespace tts::speechd

/*
 * Parks a request until socket writes bring its unsent bytes down to the limit, checking again
 * after each wake-up.
 */
#include "connection/send_ahead.h"

#include "slicing/slice_boundary.h"

namespace tts {

void SendAhead::wait_for_client() const
{
    while (behind())
        park_request();
}

void SendAhead::written(std::size_t bytes)
{
    unsent_ -= bytes;
    if (!behind())
        request_.resume();
}

} // namespace tts

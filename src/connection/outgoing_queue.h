#pragma once
// A connection's bytes on their way to its socket: pieces queued on the I/O thread are
// written in order, one write at a time. The piece being written stays in the queue until
// its write completes, also when the connection closes meanwhile; a completion that comes
// after close() only lets the piece go. Each piece may carry bytes counted by the
// connection's SendAhead, taken off once the piece is written.

#include "connection/send_ahead.h"

#include <boost/asio/buffer.hpp>
#include <boost/asio/write.hpp>
#include <boost/system/error_code.hpp>

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace tts {

template <class Stream>
class OutgoingQueue {
public:
    struct Events {
        // The connection, kept alive while a write is in flight.
        std::function<std::shared_ptr<void>()> owner{};
        // A write starts (to set its time limit, say).
        std::function<void()> writing{};
        // A piece was written.
        std::function<void()> written{};
        // Everything queued is written.
        std::function<void()> drained{};
        // A write failed: the client is gone. The queue is closed already.
        std::function<void()> failed{};
    };

    OutgoingQueue(Stream& stream, std::shared_ptr<SendAhead> send_ahead, Events events)
        : stream_(stream), send_ahead_(std::move(send_ahead)), events_(std::move(events))
    {
    }

    // I/O thread. `counted`: bytes of the piece the SendAhead counts.
    void push(std::string bytes, std::size_t counted = 0)
    {
        if (closed_)
            return;
        pieces_.push_back({std::move(bytes), counted});
        write_next();
    }

    // Nothing queued and no write in flight.
    bool empty() const { return pieces_.empty(); }
    bool closed() const { return closed_; }

    // No more writes: what is queued is dropped; a write in flight keeps its piece until
    // it completes.
    void close()
    {
        closed_ = true;
        if (writing_)
            pieces_.erase(pieces_.begin() + 1, pieces_.end());
        else
            pieces_.clear();
    }

private:
    struct Piece {
        std::string bytes;
        std::size_t counted = 0;
    };

    void write_next()
    {
        if (writing_ || closed_)
            return;
        if (pieces_.empty()) {
            if (events_.drained)
                events_.drained();
            return;
        }
        writing_ = true;
        if (events_.writing)
            events_.writing();
        boost::asio::async_write(stream_, boost::asio::buffer(pieces_.front().bytes),
                                 [this, keep = events_.owner()](const boost::system::error_code& error, std::size_t) {
                                     completed(error);
                                 });
    }

    void completed(const boost::system::error_code& error)
    {
        writing_ = false;
        const std::size_t counted = pieces_.front().counted;
        pieces_.pop_front();
        if (closed_)
            return;
        if (error) {
            close();
            if (events_.failed)
                events_.failed();
            return;
        }
        if (counted > 0)
            send_ahead_->written(counted);
        if (events_.written)
            events_.written();
        write_next();
    }

    Stream& stream_;
    const std::shared_ptr<SendAhead> send_ahead_;
    const Events events_;
    std::deque<Piece> pieces_;
    bool writing_ = false;
    bool closed_ = false;
};

} // namespace tts

#pragma once
// A front end's listening socket and its open connections. A client is accepted while
// both the server's shared cap and the front end's own share of it allow: it gets a
// session (`Session` is the front end's connection class, made by `open`) holding its two
// slots. Over either cap, `refuse` answers and closes it; without `refuse`, accepting
// pauses and clients wait in the listen backlog. A stopping server reaches every open
// session: stop() (answer what is in progress, then close) and abort() (cut short what is
// still in progress once the grace time is over).

#include "connection/connection_slots.h"
#include "connection/front_end_settings.h"
#include "listening/tcp_listener.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>

namespace tts {

template <class Session>
class FrontEndListener {
public:
    using Open = std::function<std::shared_ptr<Session>(boost::asio::ip::tcp::socket socket,
                                                        std::array<ConnectionSlot, 2> slots, std::uint64_t id)>;
    using Refuse = std::function<void(boost::asio::ip::tcp::socket socket)>;

    // `all`: every front end's connections; `own`: this front end's. Opens the listener;
    // throws std::runtime_error naming the failed step.
    FrontEndListener(boost::asio::io_context& io, const FrontEndSettings& settings, ConnectionSlots all,
                     ConnectionSlots own, Open open, Refuse refuse = {})
        : settings_(settings), all_(std::move(all)), own_(std::move(own)), open_(std::move(open)),
          refuse_(std::move(refuse)), listener_(io, settings.listen_address, settings.port)
    {
        listener_.start([this](boost::asio::ip::tcp::socket socket) { take(std::move(socket)); },
                        [this] { return !refuse_ && full(); });
    }

    std::uint16_t port() const { return listener_.port(); }

    // Stops accepting; every session answers what it has in progress, then closes.
    void stop()
    {
        listener_.stop();
        for (const auto& weak : sessions_)
            if (const auto session = weak.lock())
                session->stop();
    }

    // The grace time is over: each request still in progress is cut short, its client
    // told so. How many were.
    std::size_t abort()
    {
        std::size_t cut = 0;
        for (const auto& weak : sessions_)
            if (const auto session = weak.lock())
                cut += session->abort() ? 1 : 0;
        return cut;
    }

private:
    bool full() const
    {
        return all_.open() >= settings_.max_connections || own_.open() >= settings_.own_max_connections;
    }

    void take(boost::asio::ip::tcp::socket socket)
    {
        if (refuse_ && full()) {
            refuse_(std::move(socket));
            return;
        }
        auto session = open_(std::move(socket), std::array{all_.take(), own_.take()}, ++accepted_);
        sessions_.remove_if([](const auto& weak) { return weak.expired(); });
        sessions_.push_back(session);
        session->start();
    }

    const FrontEndSettings& settings_;
    ConnectionSlots all_;
    ConnectionSlots own_;
    const Open open_;
    const Refuse refuse_;
    TcpListener listener_;
    std::uint64_t accepted_ = 0;
    std::list<std::weak_ptr<Session>> sessions_;
};

} // namespace tts

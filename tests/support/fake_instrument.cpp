/*
 * Runs an asio server on one background thread that accepts connections and gives each a session.
 * A session reads a line, asks the reply function for an answer, writes it and only then reads the
 * next line, so replies on a connection keep the order of its lines. The mutex guards the reply
 * function and the peer ports, which test threads also touch, while the counters are atomics.
 */
#include "fake_instrument.h"

#include <asio.hpp>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

struct fake_instrument::impl {
    // Declared first so that it is destroyed last, after the acceptor that uses it.
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor{io};
    std::mutex mutex;
    reply_fn reply;
    std::thread thread;
    fake_instrument *owner = nullptr;
    std::vector<unsigned short> peers; // the peer port of each connection, in order
    int probes = 0;

    struct session : std::enable_shared_from_this<session> {
        session(asio::ip::tcp::socket s, impl &server) : socket(std::move(s)), server(server) {}
        void read() {
            // The pending handler holds this reference, so a session lives until a handler returns
            // without starting another operation.
            auto self = shared_from_this();
            asio::async_read_until(socket, asio::dynamic_buffer(input), '\n',
                                   [self](asio::error_code e, size_t n) {
                                       if (e)
                                           return;
                                       // n counts the newline: for "A\nB", n is 2, the line is "A"
                                       // and "B" stays in the input for the next read.
                                       std::string line = self->input.substr(0, n - 1);
                                       self->input.erase(0, n);
                                       ++self->server.owner->lines_;
                                       std::optional<std::string> answer;
                                       {
                                           // The reply runs under the lock, so it must not call
                                           // set_reply, which would deadlock.
                                           std::lock_guard lock(self->server.mutex);
                                           answer = self->server.reply(line);
                                       }
                                       if (!answer)
                                           return self->read();
                                       // The buffer only points at the text, so it must stay in
                                       // the session until the write completes.
                                       self->out = *answer;
                                       asio::async_write(self->socket, asio::buffer(self->out),
                                                         [self](asio::error_code e, size_t) {
                                                             if (e)
                                                                 return;
                                                             ++self->server.owner->replies_;
                                                             self->read();
                                                         });
                                   });
        }
        asio::ip::tcp::socket socket;
        impl &server;
        std::string input, out;
    };

    void accept() {
        acceptor.async_accept([this](asio::error_code e, asio::ip::tcp::socket socket) {
            if (e)
                return;
            ++owner->connections_;
            {
                asio::error_code ignored;
                std::lock_guard lock(mutex);
                // If the peer is already gone, port 0 is stored, which keeps the positions in the
                // list right.
                peers.push_back(socket.remote_endpoint(ignored).port());
            }
            std::make_shared<session>(std::move(socket), *this)->read();
            accept();
        });
    }
};

fake_instrument::fake_instrument(reply_fn reply) : impl_(std::make_unique<impl>()) {
    impl_->owner = this;
    impl_->reply = std::move(reply);
    asio::ip::tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    impl_->acceptor.open(endpoint.protocol());
    impl_->acceptor.bind(endpoint);
    impl_->acceptor.listen();
    port_ = impl_->acceptor.local_endpoint().port();
    impl_->accept();
    // Started after the first accept is queued, as run() returns at once when it has no work.
    impl_->thread = std::thread([this] { impl_->io.run(); });
}

fake_instrument::~fake_instrument() {
    impl_->io.stop();
    impl_->thread.join();
}

void fake_instrument::set_reply(reply_fn reply) {
    std::lock_guard lock(impl_->mutex);
    impl_->reply = std::move(reply);
}

int fake_instrument::connections_before_probe() {
    asio::io_context io;
    asio::ip::tcp::socket probe(io);
    probe.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port_)});
    const unsigned short mine = probe.local_endpoint().port();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        {
            std::lock_guard lock(impl_->mutex);
            // The newest connection from that port (ports are used again).
            auto at = std::find(impl_->peers.rbegin(), impl_->peers.rend(), mine);
            if (at != impl_->peers.rend()) {
                // With peers {5001, 5002, 6000} and a first probe from 6000, this is 3 - 1 - 0 =
                // 2; a second probe straight after gives 4 - 1 - 1 = 2.
                const int before = static_cast<int>(impl_->peers.rend() - at) - 1 - impl_->probes;
                ++impl_->probes;
                return before;
            }
        }
        if (std::chrono::steady_clock::now() > deadline)
            return -1;
        std::this_thread::yield();
    }
}

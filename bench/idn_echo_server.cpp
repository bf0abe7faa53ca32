// The baseline of the identity-query rate: a bare Asio line server that answers every
// line it receives with one fixed identity line, and does nothing else. It listens on
// 127.0.0.1 (`idn_echo_server [PORT]`, 0 or none: a free port), prints
// "listening on 127.0.0.1:PORT" as veltra-sim does, and serves until it is signalled.
#include <asio.hpp>

#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

const std::string identity = "VELTRA,MODEL 7,SIM-0001,3.1\n";

class session : public std::enable_shared_from_this<session> {
public:
    explicit session(asio::ip::tcp::socket socket) : socket_(std::move(socket)) {}
    void read() {
        auto self = shared_from_this();
        socket_.async_read_some(asio::buffer(chunk_), [self](asio::error_code error, std::size_t n) {
            if (error)
                return;
            self->answer(n);
        });
    }

private:
    // One identity line for every line end received.
    void answer(std::size_t n) {
        out_.clear();
        for (std::size_t i = 0; i < n; ++i)
            if (chunk_[i] == '\n')
                out_ += identity;
        if (out_.empty())
            return read();
        auto self = shared_from_this();
        asio::async_write(socket_, asio::buffer(out_), [self](asio::error_code error, std::size_t) {
            if (!error)
                self->read();
        });
    }

    asio::ip::tcp::socket socket_;
    std::array<char, 4096> chunk_{};
    std::string out_;
};

void accept(asio::ip::tcp::acceptor &acceptor) {
    acceptor.async_accept([&acceptor](asio::error_code error, asio::ip::tcp::socket socket) {
        if (!error) {
            socket.set_option(asio::ip::tcp::no_delay(true), error);
            std::make_shared<session>(std::move(socket))->read();
        }
        accept(acceptor);
    });
}

} // namespace

int main(int argc, char **argv) {
    const int port = argc > 1 ? std::atoi(argv[1]) : 0;
    if (port < 0 || port > 65535) {
        std::fprintf(stderr, "usage: idn_echo_server [PORT]\n");
        return 2;
    }
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor(
        io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
    std::printf("listening on 127.0.0.1:%u\n", static_cast<unsigned>(acceptor.local_endpoint().port()));
    std::fflush(stdout);
    accept(acceptor);
    asio::signal_set stop(io, SIGINT, SIGTERM);
    stop.async_wait([&io](asio::error_code, int) { io.stop(); });
    io.run();
}

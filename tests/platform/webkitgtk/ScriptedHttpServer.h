// A small HTTP server on the loopback that answers each request by a script of its own, to misbehave on
// purpose: bytes sent after pauses, then the connection held open (a stalled server) or closed. Each
// connection runs on a thread of its own; stop() (or the destructor) closes them all.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tavit::platform::webkitgtk::testing {

class ScriptedHttpServer {
  public:
    // `bytes` sent `after` the step before (the first step: after the request came).
    struct Step {
        std::chrono::milliseconds after{0};
        std::string bytes;
    };
    struct Script {
        std::vector<Step> steps;
        // After the last step: the connection stays open, with nothing more, until the server stops.
        bool hold = false;
    };

    // Headers of a 200 answer with an HTML body of `length` bytes.
    static std::string headers(std::size_t length) {
        return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\n"
               "Connection: close\r\nContent-Length: " +
               std::to_string(length) + "\r\n\r\n";
    }
    // A whole 200 answer with `html`.
    static std::string answer(const std::string& html) { return headers(html.size()) + html; }

    ScriptedHttpServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 16);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        accepting_ = std::thread([this] { accept_all(); });
    }
    ~ScriptedHttpServer() { stop(); }
    ScriptedHttpServer(const ScriptedHttpServer&) = delete;
    ScriptedHttpServer& operator=(const ScriptedHttpServer&) = delete;

    // How the server answers `path` from the next request on.
    void on(const std::string& path, Script script) {
        std::lock_guard lock(mutex_);
        scripts_[path] = std::move(script);
    }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    // How many requests for `path` came.
    int requests(const std::string& path) const {
        std::lock_guard lock(mutex_);
        const auto found = requests_.find(path);
        return found == requests_.end() ? 0 : found->second;
    }

    void stop() {
        if (stopping_.exchange(true)) {
            return;
        }
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        {
            std::lock_guard lock(mutex_);
            for (const int connection : connections_) {
                ::shutdown(connection, SHUT_RDWR);
            }
        }
        woken_.notify_all();
        accepting_.join();
        for (auto& thread : threads_) {
            thread.join();
        }
        for (const int connection : connections_) {
            ::close(connection);
        }
    }

  private:
    void accept_all() {
        while (!stopping_) {
            const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) {
                if (stopping_) {
                    return;
                }
                continue;
            }
            std::lock_guard lock(mutex_);
            connections_.push_back(connection);
            threads_.emplace_back([this, connection] { serve(connection); });
        }
    }

    void serve(int connection) {
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
            if (got <= 0) {
                return;
            }
            request.append(buffer, static_cast<std::size_t>(got));
        }
        const std::size_t from = request.find(' ') + 1;
        const std::string path = request.substr(from, request.find(' ', from) - from);
        Script script;
        {
            std::lock_guard lock(mutex_);
            ++requests_[path];
            const auto found = scripts_.find(path);
            if (found == scripts_.end()) {
                script.steps.push_back({{}, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"});
            } else {
                script = found->second;
            }
        }
        for (const Step& step : script.steps) {
            std::unique_lock lock(mutex_);
            if (woken_.wait_for(lock, step.after, [this] { return stopping_.load(); })) {
                return;
            }
            lock.unlock();
            if (::send(connection, step.bytes.data(), step.bytes.size(), MSG_NOSIGNAL) < 0) {
                return;
            }
        }
        if (script.hold) {
            std::unique_lock lock(mutex_);
            woken_.wait(lock, [this] { return stopping_.load(); });
            return;
        }
        ::shutdown(connection, SHUT_WR);
    }

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::condition_variable woken_;
    std::map<std::string, Script> scripts_;
    std::map<std::string, int> requests_;
    std::vector<int> connections_;
    std::thread accepting_;
    std::vector<std::thread> threads_;
};

}  // namespace tavit::platform::webkitgtk::testing

// SPDX-License-Identifier: Apache-2.0
#include "core/platform/sockets.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#endif

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// Longest single wait, so `stopped` is asked at least this often while the look-up runs.
constexpr int kStopLookMs = 100;

// What the look-up's thread and its caller share; the thread keeps it alive for as long as
// it runs, however long after the caller has gone.
struct TLookupState {
    std::mutex Mutex;
    std::condition_variable Done;
    // Set under Mutex together with Result and Addresses; the caller reads those two only once
    // this is true.
    bool Ended = false;
    THostLookup Result = THostLookup::NoAnswer;
    std::vector<std::string> Addresses;
};

// Runs on its own detached thread, because getaddrinfo may block for a long time. AF_UNSPEC asks
// for IPv4 and IPv6 addresses. SOCK_STREAM keeps the answer to one entry per address instead of
// one per socket type.
void LookUp(const std::shared_ptr<TLookupState>& state, const std::string& name) {
#ifdef _WIN32
    // Winsock counts its users: the look-up is one of its own, whoever else has started it.
    WSADATA winsock;
    const bool started = ::WSAStartup(MAKEWORD(2, 2), &winsock) == 0;
#endif
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int error = ::getaddrinfo(name.c_str(), nullptr, &hints, &found);
    std::vector<std::string> addresses;
    // Each address is turned into text; an entry that inet_ntop cannot render is skipped.
    for (const addrinfo* a = found; error == 0 && a; a = a->ai_next) {
        char text[INET6_ADDRSTRLEN] = {};
        const void* raw =
            a->ai_family == AF_INET6
                ? static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(a->ai_addr)->sin6_addr)
                : static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr);
        if (::inet_ntop(a->ai_family, raw, text, sizeof text)) addresses.emplace_back(text);
    }
    if (found) ::freeaddrinfo(found);
#ifdef _WIN32
    if (started) ::WSACleanup();
#endif
    std::lock_guard<std::mutex> lock(state->Mutex);
    state->Ended = true;
    state->Addresses = addresses;
    // Any rendered address gives Found. EAI_NONAME or EAI_NODATA, meaning the name has no address,
    // give Unknown. Any other error, or answers that could not be rendered, give NoAnswer.
    state->Result = !addresses.empty()                           ? THostLookup::Found
                    : error == EAI_NONAME || error == EAI_NODATA ? THostLookup::Unknown
                                                                 : THostLookup::NoAnswer;
    state->Done.notify_all();
}

}  // namespace

THostLookup LookUpHost(const std::string& name, int timeoutMs, const std::function<bool()>& stopped,
                       std::vector<std::string>* addresses) {
    // The shared_ptr copy in the thread keeps the state alive after this function has returned on
    // a timeout.
    auto state = std::make_shared<TLookupState>();
    std::thread([state, name] { LookUp(state, name); }).detach();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock<std::mutex> lock(state->Mutex);
    // Each wait ends after at most kStopLookMs, so `stopped` is polled. For example, a timeoutMs
    // of 250 waits 100, 100 and then 50 ms. The loop condition also absorbs spurious wakeups.
    while (!state->Ended && !stopped() && std::chrono::steady_clock::now() < deadline)
        state->Done.wait_until(lock,
                               std::min(deadline, std::chrono::steady_clock::now() +
                                                      std::chrono::milliseconds(kStopLookMs)));
    // On a timeout or a stop, the thread keeps running, its later result is dropped, and
    // `addresses` is not touched.
    if (!state->Ended) return THostLookup::NoAnswer;
    *addresses = state->Addresses;
    return state->Result;
}

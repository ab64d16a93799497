// SPDX-License-Identifier: Apache-2.0
// A wait on a database server that went silent is bounded, and can be ended from another
// thread, through a copy of the socket that outlives its owner's handle.
#include "core/platform/sockets.h"

#include <gtest/gtest.h>

#include <thread>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
using TSocket = SOCKET;
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
using TSocket = int;
#define closesocket close
#endif

namespace {

// A connection to a listener on the loopback that takes it and never answers.
class TSilentServer : public testing::Test {
  protected:
    void SetUp() override {
#ifdef _WIN32
        WSADATA winsock;
        ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &winsock), 0);
#endif
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        mListener = socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_EQ(bind(mListener, reinterpret_cast<sockaddr*>(&address), length), 0);
        ASSERT_EQ(listen(mListener, 1), 0);
        ASSERT_EQ(getsockname(mListener, reinterpret_cast<sockaddr*>(&address), &length), 0);
        mClient = socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_EQ(connect(mClient, reinterpret_cast<sockaddr*>(&address), length), 0);
    }
    void TearDown() override {
        if (mClient != TSocket(-1)) closesocket(mClient);
        closesocket(mListener);
#ifdef _WIN32
        WSACleanup();
#endif
    }
    int Client() const {
        return int(mClient);
    }
    void CloseClient() {
        closesocket(mClient);
        mClient = TSocket(-1);
    }

  private:
    TSocket mListener = TSocket(-1);
    TSocket mClient = TSocket(-1);
};

}  // namespace

TEST_F(TSilentServer, AWaitForAnAnswerEndsWhenItsTimeRunsOut) {
    EXPECT_FALSE(WaitForSocket(Client(), false, 50));
    EXPECT_TRUE(WaitForSocket(Client(), true, 5000)) << "a connected socket takes a write";
}

// As the database's stop does: a read blocked on the server in one thread (libpq's), ended
// from another through a copy of the socket. A read that never returned would hang the test
// until its time-out. (The end may come before the read starts; the read must end then too.)
TEST_F(TSilentServer, ShuttingDownACopyEndsABlockedReadAtOnce) {
    const int copy = CopySocket(Client());
    ASSERT_GE(copy, 0);
    std::thread reader([&] {
        char byte;
        recv(TSocket(Client()), &byte, 1, 0);
    });
    ShutDownSocket(copy);
    reader.join();
    CloseSocketCopy(copy);
}

TEST_F(TSilentServer, ACopyOutlivesItsOwnersHandle) {
    const int copy = CopySocket(Client());
    ASSERT_GE(copy, 0);
    CloseClient();
    EXPECT_FALSE(WaitForSocket(copy, false, 50));
    EXPECT_TRUE(WaitForSocket(copy, true, 5000)) << "still connected";
    CloseSocketCopy(copy);
}

TEST(LookUpHost, FindsTheLoopback) {
    std::vector<std::string> addresses;
    const auto never = [] { return false; };
    ASSERT_EQ(LookUpHost("localhost", 30000, never, &addresses), THostLookup::Found);
    EXPECT_FALSE(addresses.empty());
}

// The download queue against a small local server: cancels that reach a
// transfer before it starts or while it stalls, the size limit of memory
// targets, refused schemes, and files that are never written through links;
// the update check without an address.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "Downloads.hpp"
#include "TestRoot.hpp"
#include "UpdateCheck.hpp"
#include "log/testing/LogCapture.hpp"
#include "utilities/Dir.hpp"
#include "utilities/UniqueFd.hpp"

using monitor::DownloadJob;
using monitor::Downloads;
using monitor::MemoryBuffer;
using orvex::log::testing::LogCapture;
using namespace std::chrono_literals;

namespace {

// Answers each request with body, or (stall) never answers.
class TinyServer {
public:
    // Leaves the port at zero, so bind picks a free one and test programs running side by side
    // cannot collide; getsockname then reads back which one it was, for url(). The socket already
    // listens when the constructor returns, so a client that connects at once waits in the backlog
    // instead of being refused.
    TinyServer(std::string body, bool stall) : m_body(std::move(body)), m_stall(stall) {
        m_listen.reset(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_listen.get(), reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        getsockname(m_listen.get(), reinterpret_cast<sockaddr *>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        listen(m_listen.get(), 8);
        // Started last: serve() uses the listening socket from its first round on.
        m_thread = std::thread([this] { serve(); });
    }
    // The flag must fall before the join, or serve() would loop for ever. An idle loop sees it
    // after at most one poll timeout of 50 ms.
    ~TinyServer() {
        m_run = false;
        m_thread.join();
    }
    std::string url(const std::string &path = "/file") const {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }
    int connections() const { return m_connections; }

private:
    void serve() {
        // Holds every accepted socket open until serve() returns. A stalled client therefore sees
        // silence and not a closed connection, which would end its transfer without any cancel.
        std::vector<orvex::UniqueFd> clients;
        while (m_run) {
            pollfd p{m_listen.get(), POLLIN, 0};
            // A timeout gives 0 and an error -1; both go back to look at m_run again.
            if (poll(&p, 1, 50) != 1)
                continue;
            orvex::UniqueFd client(accept4(m_listen.get(), nullptr, nullptr, SOCK_CLOEXEC));
            // Counted on accept, before the request is read, so a test may take a rising count as
            // proof that a transfer has reached the server.
            ++m_connections;
            char request[4096];
            [[maybe_unused]] ssize_t n = read(client.get(), request, sizeof request);
            if (!m_stall) {
                // The connection stays open after the answer, so the length in the head is what
                // tells the client that the body is complete.
                const std::string head =
                    "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(m_body.size()) + "\r\n\r\n";
                n = write(client.get(), head.data(), head.size());
                // One write may take only part of a large body; done carries the position on to
                // the next round. A client that hangs up early, as at a size limit, ends the loop.
                for (size_t done = 0; done < m_body.size();) {
                    const ssize_t w = write(client.get(), m_body.data() + done, m_body.size() - done);
                    if (w <= 0)
                        break;
                    done += size_t(w);
                }
            }
            clients.push_back(std::move(client));
        }
    }

    orvex::UniqueFd m_listen;
    std::string m_body;
    bool m_stall;
    int m_port = 0;
    // Atomic, like the counter below, because the test's thread and the serving thread both use
    // it.
    std::atomic<bool> m_run{true};
    std::atomic<int> m_connections{0};
    std::thread m_thread;
};

// The job keeps only a pointer to the buffer, and enqueue() takes the address of the job. Both
// must therefore stay alive and in place until waitFor() has returned.
DownloadJob memoryJob(const std::string &url, MemoryBuffer &buffer) {
    DownloadJob job;
    job.url = url;
    job.target = DownloadJob::target_e::memory;
    job.buffer = &buffer;
    return job;
}

} // namespace

// The order enqueue, cancelAll, start is the point here. The server never answers, so a cancel
// that was forgotten by the time the thread runs would leave the job hanging in its transfer.
TEST(Downloads, ACancelBeforeTheTransferStartsIsNotLost) {
    LogCapture log;
    TinyServer server("", true);
    // Declared before the Downloads object and so destroyed after it; the queue looks at this flag
    // while it runs.
    std::atomic<bool> stop{false};
    Downloads downloads(stop);
    downloads.setProtocols("http");
    MemoryBuffer buffer(1024);
    DownloadJob job = memoryJob(server.url(), buffer);
    downloads.enqueue(&job);
    downloads.cancelAll(); // the thread has not even started
    ASSERT_TRUE(downloads.start());
    const auto begin = std::chrono::steady_clock::now();
    // 32 is the result that these tests expect of every job that fails, whatever the cause; 0
    // means success.
    EXPECT_EQ(downloads.waitFor(&job), 32u);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 5s);

    // The abort ended with that job: the next one runs.
    TinyServer answering("hello", false);
    DownloadJob next = memoryJob(answering.url(), buffer);
    downloads.enqueue(&next);
    EXPECT_EQ(downloads.waitFor(&next), 0u);
    EXPECT_EQ(buffer.text(), "hello");
}

// Only the shared flag is set here, with no call to cancelAll(). It has to end the running
// transfer and the job still waiting behind it.
TEST(Downloads, AStopRequestEndsAStalledTransfer) {
    LogCapture log;
    TinyServer server("", true);
    std::atomic<bool> stop{false};
    Downloads downloads(stop);
    downloads.setProtocols("http");
    ASSERT_TRUE(downloads.start());
    MemoryBuffer buffer(1024);
    DownloadJob job = memoryJob(server.url(), buffer);
    DownloadJob queued = memoryJob(server.url("/second"), buffer);
    downloads.enqueue(&job);
    downloads.enqueue(&queued);
    // Without this wait the stop could come before the first transfer had connected, and the
    // stalled case would not be tested.
    while (server.connections() == 0)
        std::this_thread::sleep_for(10ms);
    const auto begin = std::chrono::steady_clock::now();
    stop = true;
    EXPECT_EQ(downloads.waitFor(&job), 32u);
    EXPECT_EQ(downloads.waitFor(&queued), 32u);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 5s);
    EXPECT_EQ(server.connections(), 1); // the queued job never asked
}

// The limit is inclusive: a body of 5000 bytes is refused by a buffer of 4999 and taken whole by
// one of 5000. The second half shows that plain HTTP is refused unless setProtocols() has allowed
// it.
TEST(Downloads, MemoryTargetsStopAtTheirLimitAndSchemesAreChecked) {
    LogCapture log;
    TinyServer server(std::string(5000, 'x'), false);
    std::atomic<bool> stop{false};
    {
        Downloads downloads(stop);
        downloads.setProtocols("http");
        ASSERT_TRUE(downloads.start());
        MemoryBuffer small(4999);
        DownloadJob job = memoryJob(server.url(), small);
        downloads.enqueue(&job);
        EXPECT_EQ(downloads.waitFor(&job), 32u);
        EXPECT_EQ(log.count("download larger than 4999 bytes refused"), 1u);

        MemoryBuffer exact(5000);
        DownloadJob fits = memoryJob(server.url(), exact);
        downloads.enqueue(&fits);
        EXPECT_EQ(downloads.waitFor(&fits), 0u);
        EXPECT_EQ(exact.data.size(), 5000u);
    }
    // Compared again after the refused job: an unchanged count shows that the scheme was turned
    // down before any connection was made.
    const int asked = server.connections();
    Downloads secure(stop); // the default: HTTPS only
    ASSERT_TRUE(secure.start());
    // Larger than the 5000 byte body, so the size limit cannot be what makes this job fail.
    MemoryBuffer buffer(10000);
    DownloadJob plain = memoryJob(server.url(), buffer);
    log.clear();
    secure.enqueue(&plain);
    EXPECT_EQ(secure.waitFor(&plain), 32u);
    EXPECT_EQ(server.connections(), asked);
    EXPECT_EQ(log.count("[E]: Curl error 1 (Unsupported protocol)"), 1u);
}

// The same job runs twice, first with a symbolic link standing at its file name and then with the
// name free. The link points to a file outside the folder, whose content shows whether anything
// was written through it.
TEST(Downloads, FilesAreCreatedInTheirFolderAndNeverThroughALink) {
    LogCapture log;
    const std::string dir = monitortest::freshFolder("downloads-files");
    std::filesystem::create_directories(dir + "/updates");
    monitortest::writeFile(dir + "/outside", "precious");
    std::filesystem::create_symlink(dir + "/outside", dir + "/updates/app");
    TinyServer server("new content", false);
    std::atomic<bool> stop{false};
    Downloads downloads(stop);
    downloads.setProtocols("http");
    ASSERT_TRUE(downloads.start());
    // The job names its place by this descriptor and a bare file name, so the descriptor has to
    // stay open until the last waitFor().
    const orvex::UniqueFd folder(open((dir + "/updates").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));

    DownloadJob job;
    job.url = server.url();
    job.target = DownloadJob::target_e::file;
    job.dirFd = folder.get();
    job.fileName = "app";
    downloads.enqueue(&job);
    EXPECT_EQ(downloads.waitFor(&job), 32u);
    EXPECT_EQ(monitortest::readFile(dir + "/outside"), "precious");
    // The target is opened before the transfer: with the link in the way, the server is not even
    // asked.
    EXPECT_EQ(server.connections(), 0);

    std::filesystem::remove(dir + "/updates/app");
    // A finished job may be queued again as it is; its fields still describe the same download.
    downloads.enqueue(&job);
    EXPECT_EQ(downloads.waitFor(&job), 0u);
    EXPECT_EQ(monitortest::readFile(dir + "/updates/app"), "new content");
    // The mask drops bits such as set-user-ID and leaves the nine access bits, which must be 0700:
    // everything for the owner, nothing for others.
    EXPECT_EQ(std::filesystem::status(dir + "/updates/app").permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
}

TEST(UpdateCheck, AMissingAddressIsSaidOnceUntilAnAddressIsSet) {
    LogCapture log;
    const std::string folder = monitortest::freshFolder("update-check");
    const std::string urlFile = monitortest::testRoot() + "/etc/orvex-monitor/update-url";
    // The root folder is shared by the whole test program, so an address file left by another test
    // has to go first.
    std::filesystem::remove(urlFile);
    std::atomic<bool> stop{false};
    Downloads downloads(stop);
    downloads.setProtocols("http");
    ASSERT_TRUE(downloads.start());
    Dir exchange(Path(folder + "/exchange", Path::type_e::dir));
    monitor::UpdateCheck check(downloads, exchange, Path(folder + "/auto", Path::type_e::dir), "");

    // The first check without an address fails in libcurl; the next ones
    // fetch nothing and say nothing.
    check.check();
    check.check();
    check.check();
    EXPECT_EQ(log.count("Curl error"), 1u);

    // An address is used at the next check; once it is gone again, the
    // failure is said once more.
    TinyServer server("{}", false);
    // The address is written with a line end, which must not become part of the address that is
    // fetched.
    monitortest::writeFile(urlFile, server.url("/update.json") + "\n");
    check.check();
    EXPECT_EQ(server.connections(), 1);
    std::filesystem::remove(urlFile);
    check.check();
    check.check();
    // One message from the first three checks and one from the last two. The check that had an
    // address in between is what allows the second message.
    EXPECT_EQ(log.count("Curl error"), 2u);
    stop = true;
}

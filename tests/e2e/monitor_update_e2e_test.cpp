// orvex-monitor against update servers on 127.0.0.1: signed descriptions
// over HTTP, HTTPS with a test CA in a private mount namespace, manual
// requests, misbehaving servers and the installation into a read-only root.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

#include "e2e_support.hpp"
#include "monitor_system.hpp"
#include "utilities/Digest.hpp"
#include "utilities/testing/Emulator.hpp"
#include "utilities/testing/ProcessState.hpp"

using monitortest::MonitorRun;
using monitortest::shell;
using monitortest::slurp;
using monitortest::spit;
using monitortest::UpdateServer;
using orvex::testing::processAlive;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Two lower-case digits a byte, high half first and nothing between them: the byte 0x0a gives
// "0a", a 16-byte md5 gives 32 characters.
std::string hex(const std::vector<uint8_t> &bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes)
        out += {digits[b >> 4], digits[b & 15]};
    return out;
}

// Keys and certificates made once for the whole program.
struct Keys {
    std::string dir;
    // The files stay in runsDir() for later programs. The marker "done" is the last thing the
    // commands below make, so a directory left by an interrupted run has none and is removed and
    // built again from the start.
    Keys() {
        dir = monitortest::runsDir() + "/keys";
        if (fs::exists(dir + "/done"))
            return;
        fs::remove_all(dir);
        fs::create_directories(dir);
        const std::string d = dir;
        // Shared by the CA and the server certificates. With -nodes the private keys are written
        // without a passphrase, so neither openssl nor the server has to ask for one.
        const std::string ec = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
        // The servers are reached by address, so their certificates carry it as an IP entry of
        // subjectAltName, where a TLS client looks for an address.
        spit(d + "/san.ext", "subjectAltName=IP:127.0.0.1\n");
        // Makes the pair update.key and update.pem that the device is given, stranger.key that it
        // is not, and two CAs, ca and other, with one server certificate each. All output goes to
        // openssl.log, which is shown when the status is not 0.
        const int status =
            shell("cd " + d + " && exec >openssl.log 2>&1 && " +
                  "openssl genpkey -algorithm ed25519 -out update.key && "
                  "openssl pkey -in update.key -pubout -out update.pem && "
                  "openssl genpkey -algorithm ed25519 -out stranger.key && "
                  "for ca in ca other; do openssl req -x509 " +
                  ec + " -keyout $ca.key -out $ca.crt -subj /CN=$ca-test-ca -days 2 && " + "openssl req " + ec +
                  " -keyout $ca-server.key -out $ca-server.csr -subj /CN=127.0.0.1 && "
                  "openssl x509 -req -in $ca-server.csr -CA $ca.crt -CAkey $ca.key -CAcreateserial "
                  "-extfile san.ext -out $ca-server.crt -days 2; done && touch done");
        EXPECT_EQ(status, 0) << slurp(d + "/openssl.log");
    }
    // The operator binds tighter than +, so keys() / key can stand unbracketed in the middle of a
    // concatenated command.
    std::string operator/(const std::string &name) const { return dir + "/" + name; }
};

// Built on the first call. The language lets one thread construct the static while the others
// wait, so rows running side by side can all call this and none sees half-made keys.
const Keys &keys() {
    static const Keys instance;
    return instance;
}

// The defaults describe a complete, valid file, so a test sets just the field it is about. The
// digests in the description are always taken from content; setting served therefore makes what is
// downloaded disagree with what was signed.
struct FileSpec {
    std::string name = "vorn-tool";
    std::string directory = "/usr/bin";
    std::string content = "tool version 2\n";
    std::string served; // when not empty, what the server sends instead
    // Resolved against the folder of the description; empty stands for "files/<name>".
    std::string relativeLink;
    std::string symlink;
    // Written as requirereboot; "yes" turns the announcement from "auto" into "reboot after
    // install".
    std::string reboot;
};

// Publishes release with files under folder/<dir>/ of the server; signed
// with key (none: no signature file). Returns the description's path.
std::string publish(UpdateServer &server, const std::string &dir, const std::vector<FileSpec> &files,
                    const std::string &key = "update.key", const std::string &release = "2.0.0") {
    // The JSON is joined by hand with no escaping, so no field may hold a quote or a backslash.
    std::string text = "{\"release\":\"" + release + "\",\"updatefiles\":[";
    for (size_t i = 0; i < files.size(); ++i) {
        const FileSpec &f = files[i];
        const std::string relative = f.relativeLink.empty() ? "files/" + f.name : f.relativeLink;
        // Stored under files/ whatever relativeLink says: a link that differs changes what the
        // monitor asks for, not where the file lies.
        spit(server.folder() + "/" + dir + "/files/" + f.name, f.served.empty() ? f.content : f.served);
        text += std::string(i ? "," : "") + "{\"filename\":\"" + f.name + "\",\"directory\":\"" + f.directory +
                "\",\"relativeLink\":\"" + relative + "\",\"md5\":\"" +
                hex(utils_digest(digest_e::md5, f.content.data(), f.content.size())) + "\",\"sha256\":\"" +
                hex(utils_digest(digest_e::sha256, f.content.data(), f.content.size())) + "\"";
        // The optional members are left out when empty rather than written as empty strings.
        if (!f.symlink.empty())
            text += ",\"symlink\":\"" + f.symlink + "\"";
        if (!f.reboot.empty())
            text += ",\"requirereboot\":\"" + f.reboot + "\"";
        text += "}";
    }
    text += "]}";
    const std::string path = server.folder() + "/" + dir + "/update.json";
    // Has to be on disk before the signing: openssl signs the bytes of this file, and any later
    // change to them makes the signature wrong.
    spit(path, text);
    // Ed25519 signs the message itself and not a digest made beforehand, hence -rawin. The
    // signature lies beside the description with .sig added, the name under which the monitor asks
    // for it.
    if (!key.empty()) {
        EXPECT_EQ(
            shell("openssl pkeyutl -sign -inkey " + keys() / key + " -rawin -in " + path + " -out " + path + ".sig"),
            0);
    }
    // The leading slash lets the result be given to server.url() and also be appended to
    // server.folder().
    return "/" + dir + "/update.json";
}

// Gives the device the public half of update.key, which makes it demand signatures. copy_file
// creates no folders and throws when the target exists, so the folder must be there and a run can
// take the key once.
void useKey(MonitorRun &run) {
    fs::copy_file(keys() / "update.pem", run.path("/etc/orvex-monitor/update-key.pem"));
}

// The second line makes the monitor pick the address out of a file that holds a comment too.
void pointAt(MonitorRun &run, const std::string &url) {
    spit(run.path("/etc/orvex-monitor/update-url"), url + "\n# the device's update server\n");
}

// Stops a run that should still be running: status 0.
void stopRun(MonitorRun &run) {
    run.signal(SIGTERM);
    EXPECT_EQ(run.wait(30000), 0);
}

// The round brackets keep the commas of the list from splitting the arguments of EXPECT_EQ. The
// comparison then covers order, number and text of the requests.
std::vector<std::string> paths(std::initializer_list<std::string> list) {
    return std::vector<std::string>(list);
}

// Runs body(row, index) for every row, each in its own thread: rows wait
// mostly on their programs, so side by side they take the time of one.
// Under qemu-user they run one after another in this thread, since each row
// forks its server and monitor: the emulator forks a program with several
// threads without its own locks in hand, and a child forked while another
// thread held one waits on it for ever, before its exec (a monitor that
// wrote nothing and outlived TERM, a server that wrote no port).
template <typename Rows, typename Body> void forEachInParallel(const Rows &rows, Body body) {
    if (orvex::testing::emulator() != nullptr) {
        int index = 0;
        for (const auto &row : rows)
            body(row, index++);
        return;
    }
    std::vector<std::thread> threads;
    int index = 0;
    // The index is copied while the threads are being created, in row order; a reference to it
    // would be read after it had moved on. Row and body are shared by reference, so body must be
    // callable from several threads at once.
    for (const auto &row : rows)
        threads.emplace_back([&row, &body, i = index++] { body(row, i); });
    // Joining before the return keeps those references valid; a std::thread destroyed unjoined
    // would end the program.
    for (std::thread &thread : threads)
        thread.join();
}

// The mount namespace where the test CA is the only one libcurl trusts.
std::string trustOnly(const std::string &ca) {
    // The bind mount covers the bundle without changing it, and needs that path to exist on the
    // host. The result is shell text to be handed to MonitorRun::start.
    return "mount --bind " + ca + " /etc/ssl/certs/ca-certificates.crt";
}

} // namespace

TEST(MonitorUpdate, ASignedUpdateIsAnnouncedAndInstalledOnceConfirmed) {
    MonitorRun run("signed-update");
    UpdateServer server(run.root() + "/../signed-update-server");
    ASSERT_TRUE(server.listening());
    run.installChild("mon-e2e-service");
    run.setAppsFile("{\"release\":\"1.0.0\",\"orvexapps\":[" + MonitorRun::appEntry("mon-e2e-service", "forever") +
                    "]}");
    spit(run.path("/usr/bin/vorn-tool"), "tool version 1\n");
    spit(run.path("/usr/bin/vorn-tool-old"), "older\n");
    // Starts at the older file, so that finding it on vorn-tool afterwards proves the installation
    // moved it.
    fs::create_symlink(run.path("/usr/bin/vorn-tool-old"), run.path("/usr/bin/vorn-tool-current"));
    FileSpec tool;
    tool.symlink = "/usr/bin/vorn-tool-current";
    tool.reboot = "yes";
    const std::string description = publish(server, "2.0", {tool});
    useKey(run);
    pointAt(run, server.url(description));
    ASSERT_TRUE(run.start());

    ASSERT_TRUE(run.waitFor("announcing update: 2.0.0 -- reboot after install"));
    EXPECT_TRUE(run.waitForFile("/var/volatile/orvex-monitor/auto/update", "2.0.0"));
    EXPECT_TRUE(run.waitForFile("/var/volatile/orvex-monitor/auto/info", "reboot after install"));
    // The file is fetched after the description and its signature, and each is asked for once.
    EXPECT_EQ(server.requests(), paths({"/2.0/update.json", "/2.0/update.json.sig", "/2.0/files/vorn-tool"}));
    // Announced means downloaded but not installed: the old version stays until the confirmation.
    EXPECT_EQ(slurp(run.path("/usr/bin/vorn-tool")), "tool version 1\n");
    const pid_t service = run.waitChildPid("mon-e2e-service");

    // The device application confirms by deleting the announcement.
    fs::remove(run.path("/var/volatile/orvex-monitor/auto/update"));
    // No signal is sent here; the monitor ends by itself after the installation, with status 0.
    EXPECT_EQ(run.wait(30000), 0);
    EXPECT_EQ(slurp(run.path("/usr/bin/vorn-tool")), "tool version 2\n");
    EXPECT_EQ(fs::read_symlink(run.path("/usr/bin/vorn-tool-current")), run.path("/usr/bin/vorn-tool"));
    EXPECT_FALSE(fs::exists(run.path("/mnt/data/updates/auto/vorn-tool")));
    // The folder must have entries, or the loop below would pass without checking one.
    EXPECT_EQ(fs::directory_iterator(run.path("/usr/bin")) != fs::directory_iterator(), true);
    for (const auto &entry : fs::directory_iterator(run.path("/usr/bin")))
        EXPECT_EQ(entry.path().string().find(".orvex-previous"), std::string::npos) << entry.path();
    const std::string out = run.output();
    EXPECT_NE(out.find("terminating app mon-e2e-service (" + std::to_string(service) + ")"), std::string::npos);
    EXPECT_NE(out.find("starting installation: V2.0.0 (1 files)"), std::string::npos);
    EXPECT_NE(out.find("installation complete, rebooting"), std::string::npos);
    EXPECT_NE(out.find("Orvex-Monitor stopped"), std::string::npos);
    // The whole log is compared: the service is stopped before the reboot, and an extra command
    // would fail the test as well.
    EXPECT_EQ(run.commands(), "killall mon-e2e-service\nreboot\n");
}

// Each row spoils one thing in an otherwise good update. The list of requests shows how far the
// monitor went: two entries mean it stopped at the description, a third that it accepted the
// description and went on to the file.
TEST(MonitorUpdate, WithAKeyOnlyExactlySignedAndMatchingUpdatesAreOffered) {
    const struct {
        const char *what;
        std::function<std::string(UpdateServer &)> publishIt;
        const char *line;
        std::vector<std::string> requests;
    } rows[] = {
        {"changed description",
         [](UpdateServer &server) {
             const std::string path = publish(server, "2.0", {FileSpec{}});
             std::string text = slurp(server.folder() + path);
             // Done after publish has signed the text. The replacement has the same 8 characters'
             // length and leaves valid JSON, so the signature alone gives the change away.
             text.replace(text.find("/usr/bin"), 8, "/usr/lib");
             spit(server.folder() + path, text);
             return path;
         },
         "update description refused: bad signature",
         {"/2.0/update.json", "/2.0/update.json.sig"}},
        {"signed by another key",
         [](UpdateServer &server) { return publish(server, "2.0", {FileSpec{}}, "stranger.key"); },
         "update description refused: bad signature",
         {"/2.0/update.json", "/2.0/update.json.sig"}},
        {"no signature",
         [](UpdateServer &server) { return publish(server, "2.0", {FileSpec{}}, ""); },
         "update description refused: no signature",
         {"/2.0/update.json", "/2.0/update.json.sig"}},
        {"file with a changed byte",
         [](UpdateServer &server) {
             FileSpec changed;
             // As long as the default content, 15 bytes, so the digests and not the length tell
             // the two apart.
             changed.served = "tool version 3\n";
             return publish(server, "2.0", {changed});
         },
         "file \"/vorn-tool\" not yet downloaded",
         {"/2.0/update.json", "/2.0/update.json.sig", "/2.0/files/vorn-tool"}},
        {"name climbing out",
         [](UpdateServer &server) {
             FileSpec evil;
             // Signed with the right key, as is the next row: a good signature does not excuse a
             // name or directory that leads elsewhere, and the file is never requested.
             evil.name = "..";
             return publish(server, "2.0", {evil});
         },
         "update description refused: file name",
         {"/2.0/update.json", "/2.0/update.json.sig"}},
        {"directory climbing out",
         [](UpdateServer &server) {
             FileSpec evil;
             // Two steps up from /usr would leave the root and come down in /etc.
             evil.directory = "/usr/../../etc";
             return publish(server, "2.0", {evil});
         },
         "update description refused: directory",
         {"/2.0/update.json", "/2.0/update.json.sig"}},
    };
    // Each row is a monitor of its own: they run side by side.
    forEachInParallel(rows, [](const auto &row, int index) {
        // gtest keeps traces per thread, so the trace has to be set inside the body.
        SCOPED_TRACE(row.what);
        // The index gives each row its own root and server folder, which rows running at once must
        // not share.
        const std::string name = "keyed-refusal-" + std::to_string(index);
        MonitorRun run(name);
        UpdateServer server(run.root() + "/../" + name + "-server");
        ASSERT_TRUE(server.listening());
        pointAt(run, server.url(row.publishIt(server)));
        useKey(run);
        ASSERT_TRUE(run.start());
        EXPECT_TRUE(run.waitFor(row.line));
        // The line above proves the refusal; the pause gives a wrongly sent request or a wrong
        // announcement time to appear before the checks that there is none.
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(server.requests(), row.requests);
        EXPECT_FALSE(fs::exists(run.path("/var/volatile/orvex-monitor/auto/update")));
        EXPECT_EQ(run.count("announcing update"), 0);
        stopRun(run);
    });
}

TEST(MonitorUpdate, WithoutAKeyOnlyVerifiedHttpsIsUsed) {
    // Plain HTTP: refused before any request.
    {
        MonitorRun run("https-only-plain");
        UpdateServer server(run.root() + "/../https-only-plain-server");
        ASSERT_TRUE(server.listening());
        pointAt(run, server.url(publish(server, "2.0", {FileSpec{}}, "")));
        ASSERT_TRUE(run.start());
        EXPECT_TRUE(run.waitFor("Curl error 1 (Unsupported protocol)"));
        // The scheme alone is enough for the refusal, so not even the description is asked for.
        EXPECT_TRUE(server.requests().empty());
        stopRun(run);
    }
    // HTTPS whose certificate the device trusts: accepted; of another CA: refused.
    const struct {
        const char *what;
        // Picks the server's certificate and key, and names the run. The device trusts ca.crt in
        // both rows, so with "other" curl cannot verify the certificate and reports error 60.
        const char *ca;
        const char *line;
        bool accepted;
    } rows[] = {
        {"trusted CA", "ca", "announcing update: 2.0.0 -- auto", true},
        {"other CA", "other", "Curl error 60", false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        const std::string name = std::string("https-") + row.ca;
        MonitorRun run(name);
        UpdateServer server(run.root() + "/../" + name + "-server", keys() / (std::string(row.ca) + "-server.crt"),
                            keys() / (std::string(row.ca) + "-server.key"));
        ASSERT_TRUE(server.listening());
        // Published without a signature, and useKey is not called: the verified connection is all
        // that vouches for the update.
        pointAt(run, server.url(publish(server, "2.0", {FileSpec{}}, "")));
        ASSERT_TRUE(run.start(trustOnly(keys() / "ca.crt")));
        EXPECT_TRUE(run.waitFor(row.line));
        // Without a key no .sig is asked for, which leaves two requests. With the other CA the
        // handshake fails before a request can be sent.
        if (row.accepted)
            EXPECT_EQ(server.requests(), paths({"/2.0/update.json", "/2.0/files/vorn-tool"}));
        else
            EXPECT_TRUE(server.requests().empty());
        stopRun(run);
    }
}

namespace {

// A run with a supervised service and the server as its manual base.
struct ManualRun {
    // The members are initialised in the order of their declaration, so run has to stay above
    // server and key, which both use it. pointAt is not called: the monitor gets a base address,
    // and the request says what to fetch below it.
    explicit ManualRun(const std::string &name) : run(name), server(run.root() + "/../" + name + "-server") {
        publish(server, "2.0", {FileSpec{}});
        run.setBaseUrl(server.url("/"));
        useKey(run);
        run.installChild("mon-e2e-kept");
        run.setAppsFile("{\"release\":\"1.0.0\",\"orvexapps\":[" + MonitorRun::appEntry("mon-e2e-kept", "forever") +
                        "]}");
    }
    MonitorRun run;
    UpdateServer server;
    // Writing a path relative to the base address into this file is the request.
    const std::string key = run.path("/var/volatile/orvex-monitor/manual/update");
};

} // namespace

TEST(MonitorUpdate, AManualRequestInstallsThePublishedUpdate) {
    ManualRun manual("manual-install");
    ASSERT_TRUE(manual.server.listening());
    MonitorRun &run = manual.run;
    ASSERT_TRUE(run.start());
    // Waiting for the pid first makes sure the service was running, so that its absence at the end
    // is the work of the installation.
    const pid_t service = run.waitChildPid("mon-e2e-kept");
    ASSERT_NE(service, 0);
    spit(manual.key, "2.0/update.json");
    ASSERT_TRUE(run.waitFor("installation complete"));
    EXPECT_EQ(run.wait(30000), 0);
    EXPECT_EQ(slurp(run.path("/usr/bin/vorn-tool")), "tool version 2\n");
    EXPECT_FALSE(processAlive(service));
}

TEST(MonitorUpdate, AFailedOrRefusedManualRequestLeavesTheServicesRunning) {
    ManualRun manual("manual-refused");
    ASSERT_TRUE(manual.server.listening());
    MonitorRun &run = manual.run;
    ASSERT_TRUE(run.start());
    const pid_t service = run.waitChildPid("mon-e2e-kept");
    ASSERT_NE(service, 0);
    const struct {
        const char *request;
        const char *line;
    } rows[] = {
        {"3.0/update.json", "manual update failed"},
        {"2.0/../../x.json", "manual update request refused"},
        {"http://elsewhere/update.json", "manual update request refused"},
        {"/2.0/update.json", "manual update request refused"},
        {"2.0/update.json\n", "manual update request refused"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.request);
        // Four of the rows expect the same line, so each compares with the count just before it:
        // the refusals go from 0 to 1, then 2, 3 and 4.
        const int before = run.count(row.line);
        spit(manual.key, row.request);
        // The request is used up, with its one line.
        EXPECT_TRUE(e2e::waitUntil([&] { return !fs::exists(manual.key); }, 30s));
        EXPECT_EQ(run.count(row.line), before + 1);
    }
    // From the first row, the one request that was well formed and so was tried; its description
    // does not exist on the server.
    EXPECT_EQ(run.count("no update available"), 1);
    EXPECT_TRUE(processAlive(service));
    EXPECT_EQ(run.count("terminating app"), 0);
    EXPECT_FALSE(fs::exists(run.path("/usr/bin/vorn-tool")));
    // The refused requests never reached the server, and after the missing description no
    // signature was asked for.
    EXPECT_EQ(manual.server.requests(), paths({"/3.0/update.json"}));
    stopRun(run);
}

TEST(MonitorUpdate, MisbehavingServersCostOneLineAndNothingElse) {
    const struct {
        const char *what;
        // Resolved from /2.0/, so "../files-gone/vorn-tool" becomes /files-gone/vorn-tool. A
        // second ".." at the top is dropped: "../../reset/2.0/files/vorn-tool" becomes
        // /reset/2.0/files/vorn-tool.
        std::string relativeLink; // of the file ("" = served normally)
        // The huge one is valid JSON of 1100002 bytes, over the limit of 1048576, so its size
        // alone is the reason to refuse it.
        std::string description;  // replaces the published text when set
        const char *line;
    } rows[] = {
        {"file missing", "../files-gone/vorn-tool", "", "no update available"},
        {"server error", "../../status/500/2.0/files/vorn-tool", "", "Curl bad response code: 500"},
        {"redirect", "../../redirect/2.0/files/vorn-tool", "", "Curl bad response code: 302"},
        {"reset mid-file", "../../reset/2.0/files/vorn-tool", "", "Curl error"},
        {"garbled description", "", "{\"release\":\"2.0.0\",\"updatefiles\":[{", "without a valid release"},
        {"truncated description", "", "{\"release\":\"2.0.0\",\"updatefiles\":[{\"filename\":\"a\"",
         "without a valid release"},
        {"huge description", "", std::string(1100000, ' ') + "{}", "download larger than 1048576 bytes refused"},
    };
    // Each row is a monitor of its own: they run side by side.
    forEachInParallel(rows, [](const auto &row, int index) {
        SCOPED_TRACE(row.what);
        const std::string name = "misbehaving-" + std::to_string(index);
        MonitorRun run(name);
        UpdateServer server(run.root() + "/../" + name + "-server");
        ASSERT_TRUE(server.listening());
        FileSpec tool;
        // With 200000 bytes in place of 15 the transfer has a middle at which it can be cut.
        tool.content = std::string(200000, 'x');
        tool.relativeLink = row.relativeLink;
        // Not signed yet, because the text may still be replaced. A signature over the earlier
        // text would have the garbled rows refused as badly signed, and their own lines would
        // never appear.
        const std::string path = publish(server, "2.0", {tool}, "");
        if (!row.description.empty())
            spit(server.folder() + path, row.description);
        // Plain HTTP needs a key: the text as served is signed.
        useKey(run);
        EXPECT_EQ(shell("openssl pkeyutl -sign -inkey " + keys() / "update.key" + " -rawin -in " + server.folder() +
                        path + " -out " + server.folder() + path + ".sig"),
                  0);
        pointAt(run, server.url(path));
        ASSERT_TRUE(run.start());
        EXPECT_TRUE(run.waitFor(row.line));
        std::this_thread::sleep_for(300ms);
        EXPECT_FALSE(fs::exists(run.path("/mnt/data/updates/auto/vorn-tool")));
        EXPECT_EQ(run.count("announcing update"), 0);
        stopRun(run);
    });
}

TEST(MonitorUpdate, AStopDoesNotWaitForAStalledDownload) {
    MonitorRun run("stalled");
    UpdateServer server(run.root() + "/../stalled-server");
    ASSERT_TRUE(server.listening());
    FileSpec tool;
    tool.relativeLink = "../../stall/2.0/files/vorn-tool";
    pointAt(run, server.url(publish(server, "2.0", {tool})));
    useKey(run);
    ASSERT_TRUE(run.start());
    // The third request is the file, after the description and the signature; before it there is
    // no stalled transfer to interrupt. The result is not used since the next line checks the
    // count and shows it.
    e2e::waitUntil([&] { return server.requests().size() >= 3; }, 30s);
    ASSERT_EQ(server.requests().size(), 3u);
    EXPECT_EQ(server.requests()[2], "/stall/2.0/files/vorn-tool");
    const auto begin = std::chrono::steady_clock::now();
    run.signal(SIGTERM);
    EXPECT_EQ(run.wait(30000), 0);
    // Well below the minute the stalled transfer would hold it.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 30s);
    // No part of the file may be left under its final name.
    EXPECT_FALSE(fs::exists(run.path("/mnt/data/updates/auto/vorn-tool")));
}

// The order of the mounts matters. /var and /tmp are bound onto themselves first, so they are
// mounts of their own, as is the tmpfs for the downloads; --rbind then carries them along, and the
// read-only remount touches the root's mount alone. The downloads thus lie on another file system
// than /usr/bin, where a plain rename cannot take them.
TEST(MonitorUpdate, InstallsIntoAReadOnlyRootFromAnotherFileSystem) {
    MonitorRun run("read-only-root");
    UpdateServer server(run.root() + "/../read-only-root-server");
    ASSERT_TRUE(server.listening());
    pointAt(run, server.url(publish(server, "2.0", {FileSpec{}})));
    useKey(run);
    // A program without its execute bit is made executable on the way.
    spit(run.path("/usr/bin/mon-e2e-plain"), "#!/bin/sh\nexec sleep 1000\n");
    fs::permissions(run.path("/usr/bin/mon-e2e-plain"), fs::perms(0644));
    run.setAppsFile("{\"release\":\"1.0.0\",\"orvexapps\":[" + MonitorRun::appEntry("mon-e2e-plain", "") + "]}");
    const std::string root = run.root();
    // The stand-in of mount records the call and remounts the test's root.
    run.setCommand("mount", "echo \"mount $*\" >> \"$ORVEX_COMMAND_LOG\"\ncase \"$2\" in *rw*) m=rw;; *) m=ro;; "
                            "esac\nexec /usr/bin/mount -o remount,bind,$m " +
                                root);
    // Below a read-only root: writable /var and /tmp, the downloads on a tmpfs.
    ASSERT_TRUE(run.start("mount -t tmpfs tmpfs " + root + "/mnt/data; for d in var tmp; do mount --bind " + root +
                          "/$d " + root + "/$d; done; mount --rbind " + root + " " + root +
                          "; mount -o remount,bind,ro " + root));
    ASSERT_TRUE(run.waitFor("announcing update: 2.0.0 -- auto"));
    ASSERT_TRUE(run.waitForFile("/var/volatile/orvex-monitor/auto/info", "auto"));
    fs::remove(run.path("/var/volatile/orvex-monitor/auto/update"));
    EXPECT_EQ(run.wait(30000), 0);
    EXPECT_EQ(slurp(run.path("/usr/bin/vorn-tool")), "tool version 2\n");
    const std::string out = run.output();
    // Searched from the announcement on, because making the plain program executable has already
    // remounted the root once each way.
    const size_t writable = out.find("remounting rootfs: writable", out.find("announcing update"));
    const size_t complete = out.find("installation complete");
    const size_t readonly = out.find("remounting rootfs: readonly", writable);
    const size_t stopped = out.find("Orvex-Monitor stopped");
    // A text that is not found gives npos, the largest value, so a missing "writable", "complete"
    // or "readonly" fails one of these comparisons. A missing "stopped" would pass them, hence the
    // check after them.
    EXPECT_LT(writable, complete);
    EXPECT_LT(complete, readonly);
    EXPECT_LT(readonly, stopped);
    EXPECT_NE(stopped, std::string::npos);
    EXPECT_NE(out.find("App mon-e2e-plain is not executable, changing permissions..."), std::string::npos);
    // Exactly 0700: the read rights that 0644 gave to group and others are gone as well.
    EXPECT_EQ(fs::status(run.path("/usr/bin/mon-e2e-plain")).permissions() & fs::perms::all, fs::perms(0700));
    EXPECT_NE(out.find("terminating app mon-e2e-plain"), std::string::npos);
    // The first pair belongs to the change of permissions, the second to the installation after
    // the service was stopped. There is no reboot, as the file does not ask for one.
    EXPECT_EQ(run.commands(), "mount -o remount,rw /\nmount -o remount,ro /\nkillall mon-e2e-plain\n"
                              "mount -o remount,rw /\nmount -o remount,ro /\n");
}

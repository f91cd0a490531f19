/*
 * Turns an update address into a set of downloaded and verified files. poll fetches the
 * description into memory, checks its signature if there is a key, and lets parse replace the
 * contents. checkFiles then gives each file its state from the digests on disk, downloadFile
 * fetches those in state 0, and a second checkFiles tests what arrived. Downloads run one after
 * the other, each waited for before the next is queued. m_dirFd is valid only during that part of
 * poll, so downloadFile fails for a missing file at other times.
 */
#include "Update.hpp"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

#include "Downloads.hpp"
#include "Signature.hpp"
#include "log/Log.hpp"
#include "utilities/DevicePath.hpp"
#include "utilities/Digest.hpp"
#include "utilities/UniqueFd.hpp"
#include "json/JsonReader.hpp"

namespace monitor {

namespace fs = std::filesystem;

namespace {

constexpr size_t kSignatureLimit = 4096;

// Compares whole path components: "/a/../b" is caught, while "/a/..b" passes.
bool hasDotDot(std::string_view path) {
    for (const auto &part : fs::path(path))
        if (part == "..")
            return true;
    return false;
}

// A file name that stays inside its folder.
bool safeFileName(std::string_view name) {
    // A NUL would end the name early once it is passed on as a C string, so the name used would
    // differ from the one checked here.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

bool safeAbsolute(std::string_view path) {
    return !path.empty() && path.front() == '/' && !hasDotDot(path) && path.find('\0') == std::string_view::npos;
}

} // namespace

// There is no quoting, so a word cannot contain a space. For "a  b" the pieces are "a", an empty
// one that is dropped, and "b".
std::vector<std::string> update_splitWords(std::string_view text) {
    std::vector<std::string> words;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(' ', start);
        if (end == std::string_view::npos)
            end = text.size();
        if (end > start)
            words.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

const Version &update_fsRelease() {
    // Initialised at the first call and kept for the life of the process, so a later change of the
    // file is not noticed.
    static const Version version = [] {
        std::string text;
        Path(orvex::devicePath("/etc/fs-release"), Path::type_e::file).read(text);
        return version_parse(text);
    }();
    return version;
}

std::string UpdateFile::name() const {
    const size_t slash = url.rfind('/');
    // Keeps the slash: "x/app.bin" gives "/app.bin".
    return slash == std::string::npos ? url : url.substr(slash);
}

bool UpdateFile::matches(const std::string &path) const {
    // MD5 must match in every case; a SHA-256, when given, is an additional condition and not a
    // replacement.
    if (!utils_md5Matches(path, md5))
        return false;
    // Only the pointer is passed, without a length, so sha256 must be empty or hold the full 32
    // bytes; parse sees to that.
    return sha256.empty() || utils_digestMatches(path, digest_e::sha256, sha256.data());
}

Update::Update(Path dir, Downloads *downloads, std::string keyPath)
    : downloadDir(std::move(dir)), m_downloads(downloads), m_keyPath(std::move(keyPath)) {}

uint32_t Update::fetch(const std::string &url, std::string &text) {
    MemoryBuffer buffer(kDescriptionLimit);
    DownloadJob job;
    job.url = url;
    job.target = DownloadJob::target_e::memory;
    job.buffer = &buffer;
    // The queue gets pointers to a job and a buffer on this stack, so waitFor has to come before
    // the return.
    m_downloads->enqueue(&job);
    const uint32_t result = m_downloads->waitFor(&job);
    // On failure text is left as it was.
    if (result == eErr_flag_ok)
        text.assign(buffer.text());
    return result;
}

uint32_t Update::poll(const std::string &url) {
    downloadDir.createDirectories();
    log_debug("Polling updates ... (%s)", url.c_str());

    std::string text;
    uint32_t result = fetch(url, text);
    if (result == eErr_flag_ok && !m_keyPath.empty()) {
        // The signature is fetched and checked before anything the
        // description names is requested.
        MemoryBuffer signature(kSignatureLimit);
        DownloadJob job;
        job.url = url + ".sig";
        job.target = DownloadJob::target_e::memory;
        job.buffer = &signature;
        job.quiet = true;
        m_downloads->enqueue(&job);
        const bool fetched = m_downloads->waitFor(&job) == eErr_flag_ok;
        // The signature is checked over text, the same bytes parse reads below; fetching the
        // description again in between would break that link.
        if (!fetched || !signature_verify(m_keyPath, text, signature.text())) {
            log_error("update description refused: %s signature (%s)", fetched ? "bad" : "no", url.c_str());
            return eErr_flag_access;
        }
    }
    if (result == eErr_flag_ok)
        result = parse(text, url);
    if (result != eErr_flag_ok)
        return result;

    const orvex::UniqueFd dirFd(::open(downloadDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A borrowed copy for downloadFile; dirFd closes the descriptor when poll returns, so each way
    // out from here first sets the member back to -1. If the open failed it is -1 already, and the
    // first needed download fails.
    m_dirFd = dirFd.get();
    result = checkFiles();
    if (result == eErr_flag_again) {
        for (UpdateFile &file : m_files) {
            // Returns at once for files that are not in state 0. The first failure ends the poll,
            // but files fetched before it stay in the folder, and the next poll finds them in
            // state 1 if their digests match.
            const uint32_t res = downloadFile(file);
            if (res != eErr_flag_ok) {
                lib_assertFailed("res == true", "../../src/update", 217);
                m_dirFd = -1;
                return eErr_flag_failed;
            }
        }
        // A finished transfer proves nothing about the content: a file with wrong digests is in
        // state 0 again, and poll returns eErr_flag_again.
        result = checkFiles();
    }
    m_dirFd = -1;
    if (result != eErr_flag_ok)
        return result;

    // Completed files are left out, so a file that asks for a reboot stops doing so once it is
    // installed and linked.
    const bool rebootFile = std::any_of(m_files.begin(), m_files.end(),
                                        [](const UpdateFile &file) { return file.state < 3 && file.requireReboot; });
    // The root file system takes precedence over the files' own reboot wish, as its text announces
    // two reboots.
    if (rootfsPending) {
        rebootRequired = true;
        info = rootfsManual ? "manual action needed, follow the update steps described in the wizard"
                            : "filesystem update, will reboot twice";
    } else if (rebootFile) {
        rebootRequired = true;
        info = "reboot after install";
    } else {
        rebootRequired = false;
        info = "auto";
    }
    const bool allDone =
        std::all_of(m_files.begin(), m_files.end(), [](const UpdateFile &file) { return file.state == 3; });
    // Only the files decide: a pending root file-system update alone does not give eErr_flag_ok.
    return m_files.empty() || allDone ? eErr_flag_notFound : eErr_flag_ok;
}

uint32_t Update::parse(std::string_view text, const std::string &url) {
    JsonReader reader(text);
    const size_t slash = url.rfind('/');
    // Everything up to and including the last slash, so for a description at
    // "x/stable/update.json" the relative link "app/a.bin" becomes "x/stable/app/a.bin".
    const std::string base = slash == std::string::npos ? std::string() : url.substr(0, slash + 1);

    reader.m_currentIdx = 0;
    reader.find("release");
    // An index still at 0 after find is taken as a missing key and yields an empty version text.
    const Version parsedRelease = version_parse(reader.m_currentIdx != 0 ? reader.getString() : std::string());
    if (parsedRelease.length == 0) {
        log_warning("update description without a valid release (%s)", url.c_str());
        return eErr_flag_notFound;
    }

    // Built apart and taken only when every entry is acceptable.
    Update next = *this;
    // The copy brings along the folder, key path and downloads pointer. What the description
    // supplies is reset here, so nothing of the previous one remains when a section is absent.
    next.release = parsedRelease;
    next.rootfsCmd.clear();
    next.rootfsVersion = Version{};
    next.rootfsManual = false;
    next.rootfsPending = false;
    next.m_files.clear();
    auto refuse = [&](const char *why, const std::string &what) {
        log_error("update description refused: %s \"%s\"", why, what.c_str());
        return eErr_flag_notFound;
    };

    for (const int32_t element : reader.arrayElements("rootfsupdate")) {
        const Version version = version_parse(reader.memberString(element, "version"));
        // Only the exact text "no" makes it automatic; any other value, an empty one included,
        // counts as manual.
        const bool manual = reader.memberString(element, "manual") != "no";
        const std::string cmd = reader.memberString(element, "cmd");
        std::vector<std::string> words = update_splitWords(cmd);
        if (!words.empty() && !safeAbsolute(words.front()))
            return refuse("rootfs command without an absolute program path", cmd);
        const Version &current = update_fsRelease();
        // Tests for a difference, not for a newer version: a device at 1.2.0 offered 1.1.0 has an
        // update pending. An empty version never does. The lengths are compared first so that
        // memcmp sees equal sizes.
        const bool pending = version.length != 0 && (version.length != current.length ||
                                                     std::memcmp(version.text, current.text, version.length) != 0);
        if (pending)
            log_debug("rootfs update: %s", version.text);
        // With several entries the last one wins, since each overwrites the one before.
        next.rootfsVersion = version;
        next.rootfsManual = manual;
        next.rootfsCmd = std::move(words);
        next.rootfsPending = pending;
    }

    for (const int32_t element : reader.arrayElements("updatefiles")) {
        const std::string fileName = reader.memberString(element, "filename");
        const std::string directory = reader.memberString(element, "directory");
        const std::string relative = reader.memberString(element, "relativeLink");
        const std::string md5 = reader.memberString(element, "md5");
        const std::string sha256 = reader.memberString(element, "sha256");
        const std::string symlink = reader.memberString(element, "symlink");
        const std::string reboot = reader.memberString(element, "requirereboot");
        const std::string link = base + relative;
        // An incomplete entry is only skipped, whereas an unacceptable value further down refuses
        // the whole description.
        if (fileName.empty() || directory.empty() || link.empty() || md5.empty())
            continue;

        if (!safeFileName(fileName))
            return refuse("file name", fileName);
        if (!safeAbsolute(directory))
            return refuse("directory", directory);
        if (!symlink.empty() && !safeAbsolute(symlink))
            return refuse("symlink", symlink);
        UpdateFile file;
        std::vector<uint8_t> bytes;
        // 16 is the size of file.md5, into which the decoded bytes are copied without a further
        // length check.
        if (!utils_hexDecode(md5, 16, bytes))
            return refuse("md5", md5);
        std::copy(bytes.begin(), bytes.end(), file.md5);
        if (!sha256.empty() && !utils_hexDecode(sha256, 32, file.sha256))
            return refuse("sha256", sha256);

        file.fileName = fileName;
        file.requireReboot = reboot == "yes";
        // The checks above ran on the directory as written in the description; devicePath is
        // applied only afterwards.
        file.target = Path::fromDir({orvex::devicePath(directory), fileName}, Path::type_e::file);
        file.download = downloadDir.join(fileName, Path::type_e::file);
        if (!symlink.empty())
            file.link = Path(orvex::devicePath(symlink), Path::type_e::file);
        file.url = link;
        next.m_files.push_back(std::move(file));
    }
    *this = std::move(next);
    return eErr_flag_ok;
}

// Works from the files on disk alone, so it can be repeated at any time. The target is tested
// before the download, so an installed file is not fetched again even if its downloaded copy is
// gone. One file in state 0 is enough for eErr_flag_again.
uint32_t Update::checkFiles() {
    uint32_t result = eErr_flag_ok;
    for (UpdateFile &file : m_files) {
        const bool installed = file.matches(file.target.str());
        std::error_code ec;
        // Both sides are resolved through symbolic links, so a link leading to the target compares
        // equal; one that does not exist yet resolves to its own path and differs.
        const bool linked =
            !file.hasLink() || fs::weakly_canonical(file.link.str(), ec) == fs::weakly_canonical(file.target.str(), ec);
        const std::string name = file.name();
        if (installed && linked) {
            file.state = 3;
            log_debug("file \"%s\" completed", name.c_str());
        } else if (installed) {
            file.state = 2;
            log_debug("file \"%s\" already installed", name.c_str());
        } else if (!file.matches(file.download.str())) {
            file.state = 0;
            log_info("file \"%s\" not yet downloaded", name.c_str());
            result = eErr_flag_again;
        } else {
            file.state = 1;
            log_debug("file \"%s\" already downloaded", name.c_str());
        }
    }
    return result;
}

uint32_t Update::downloadFile(UpdateFile &file) {
    if (file.state != 0)
        return eErr_flag_ok;
    log_debug("starting download: %s (=> %s)", file.download.c_str(), file.url.c_str());
    if (m_dirFd < 0)
        return eErr_flag_failed;
    DownloadJob job;
    job.url = file.url;
    job.target = DownloadJob::target_e::file;
    job.dirFd = m_dirFd;
    // Folder descriptor and plain name together address the file that checkFiles later reads
    // through file.download.
    job.fileName = file.fileName;
    m_downloads->enqueue(&job);
    return m_downloads->waitFor(&job);
}

} // namespace monitor

// partprobe: lays the partitions of the eMMC image out as files
// /dev/mmcblk0p1 .. pN, from the table the real sfdisk wrote. A partition
// whose start and size did not change keeps its file (and content); a new or
// moved one starts empty; files beyond the table are removed.
#include "StandinSupport.hpp"

#include <array>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace standin {

namespace {

// Both values count 512-byte sectors, as partprobe multiplies the size by 512 to get the file's
// length.
struct Layout {
    long long start = 0, size = 0;
};

// "start" and "size" of every partition of `sfdisk --json`, by number.
std::map<int, Layout> readTable(const std::string &disk) {
    std::map<int, Layout> out;
    const std::string json = disk + ".json";
    // sfdisk's output goes to a file; no shell.
    const pid_t pid = fork();
    // In the child, stdout becomes the JSON file before sfdisk starts. execl returns only on
    // failure, so the second path is tried when the first can't be run. _exit ends the child
    // without flushing the output buffers it copied from the parent.
    if (pid == 0) {
        FILE *f = std::freopen(json.c_str(), "w", stdout);
        if (!f)
            _exit(127);
        execl("/usr/sbin/sfdisk", "sfdisk", "--json", disk.c_str(), static_cast<char *>(nullptr));
        execl("/sbin/sfdisk", "sfdisk", "--json", disk.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const std::string text = slurp(json);
    fs::remove(json);
    // Each partition: {"node":"<disk>pN", "start":S, "size":Z, ...}.
    auto numberAfter = [&text](const std::string &key, size_t from, long long &value) {
        // Finds the quoted key at or after from, reads the digits behind its colon and returns the
        // position just past them, or npos when there is no such number. The quotes matter: "size"
        // must not match inside "sectorsize".
        const size_t at = text.find("\"" + key + "\"", from);
        if (at == std::string::npos)
            return std::string::npos;
        size_t i = text.find(':', at);
        if (i == std::string::npos)
            return std::string::npos;
        ++i;
        while (i < text.size() && text[i] == ' ')
            ++i;
        size_t end = i;
        while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])))
            ++end;
        if (end == i)
            return std::string::npos;
        value = std::stoll(text.substr(i, end - i));
        return end;
    };
    // Each "node" key marks one partition. Entries whose name or numbers can't be read are
    // skipped, while an unterminated name ends the scan.
    for (size_t at = text.find("\"node\""); at != std::string::npos; at = text.find("\"node\"", at + 1)) {
        const size_t open = text.find('"', text.find(':', at));
        const size_t close = open == std::string::npos ? open : text.find('"', open + 1);
        if (close == std::string::npos)
            break;
        const std::string node = text.substr(open + 1, close - open - 1);
        // The last "p" is the one before the number, so a "p" earlier in the path does no harm:
        // ".../tmp/mmcblk0p3" gives "3".
        const size_t p = node.rfind('p');
        if (p == std::string::npos || p + 1 >= node.size())
            continue;
        const std::string digits = node.substr(p + 1);
        if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 2)
            continue;
        Layout layout;
        // The search starts behind the node's name, and that for the size behind the start, so
        // values of earlier partitions are not picked up. This relies on the start coming before
        // the size.
        const size_t afterStart = numberAfter("start", close, layout.start);
        if (afterStart == std::string::npos || numberAfter("size", afterStart, layout.size) == std::string::npos)
            continue;
        out[std::stoi(digits)] = layout;
    }
    return out;
}

// Reads back the "number start size" lines that partprobe saves. Reading stops at the first
// incomplete entry, and an empty text gives an empty map, which makes every partition count as
// new.
std::map<int, Layout> readKept(const std::string &path) {
    std::map<int, Layout> out;
    std::istringstream in(slurp(path));
    int n;
    Layout l;
    while (in >> n >> l.start >> l.size)
        out[n] = l;
    return out;
}

} // namespace

int partprobe(const std::vector<std::string> &args) {
    if (args.size() != 1 || !pathsInsideRoot("partprobe", args))
        return kRefused;
    const std::string disk = args[0];
    if (!fs::is_regular_file(disk)) {
        std::cerr << "partprobe (stand-in): " << disk << ": no such disk\n";
        return 1;
    }
    const std::map<int, Layout> table = readTable(disk);
    const std::string layoutFile = disk + ".layout";
    // Must be read before the layout file is rewritten at the end, or every partition would be
    // compared with itself.
    const std::map<int, Layout> before = readKept(layoutFile);
    std::ostringstream kept;
    for (const auto &[number, layout] : table) {
        const std::string file = disk + "p" + std::to_string(number);
        const auto old = before.find(number);
        // A missing file counts as a change even when the numbers agree, so it is created again.
        const bool same = old != before.end() && old->second.start == layout.start && old->second.size == layout.size &&
                          fs::exists(file);
        if (!same) {
            // Removing the file first drops the old content; resizing the empty file then fills it
            // with zeros. A size of 2048 sectors gives 1048576 bytes.
            fs::remove(file);
            std::ofstream(file, std::ios::binary).close();
            fs::resize_file(file, static_cast<uintmax_t>(layout.size) * 512);
        }
        kept << number << ' ' << layout.start << ' ' << layout.size << '\n';
    }
    for (int number = 1; number <= 16; ++number)
        if (!table.count(number))
            fs::remove(disk + "p" + std::to_string(number));
    // Records the table now laid out, for the next run to compare with.
    std::ofstream(layoutFile, std::ios::trunc) << kept.str();
    return 0;
}

} // namespace standin

#pragma once
// Test support of the recovery tool: a private ORVEX_ROOT, a canvas that
// records what is drawn, the console captured, and a stub system whose
// programs answer from a table.
#include "recovery/Canvas.hpp"
#include "recovery/Console.hpp"
#include "utilities/CommandRunner.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace rectest {

namespace fs = std::filesystem;

class TempRoot {
public:
    TempRoot() {
        char pattern[] = "/tmp/recovery-test-XXXXXX";
        m_path = ::mkdtemp(pattern);
        ::setenv("ORVEX_ROOT", m_path.c_str(), 1);
    }
    ~TempRoot() {
        ::unsetenv("ORVEX_ROOT");
        std::error_code ec;
        fs::remove_all(m_path, ec);
    }
    const std::string &path() const { return m_path; }
    std::string at(const std::string &devicePath) const { return m_path + devicePath; }
    void write(const std::string &devicePath, const std::string &content) const {
        fs::create_directories(fs::path(at(devicePath)).parent_path());
        std::ofstream(at(devicePath), std::ios::binary) << content;
    }
    // A file of size bytes, zero but for the bytes given at their offsets.
    void image(const std::string &devicePath, size_t size, std::map<size_t, std::string> bytes = {}) const {
        std::string content(size, '\0');
        for (const auto &[offset, text] : bytes)
            content.replace(offset, text.size(), text);
        write(devicePath, content);
    }

private:
    std::string m_path;
};

struct RecordingCanvas : recovery::Canvas {
    std::vector<std::string> ops;
    void fill(int x, int y, int w, int h, uint16_t c) override {
        ops.push_back("fill " + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(w) + "x" +
                      std::to_string(h) + " " + std::to_string(c));
    }
    void drawText(const std::string &text, int x, int y, uint16_t c, uint16_t, int font) override {
        ops.push_back("text '" + text + "' " + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(c) +
                      " f" + std::to_string(font));
    }
    void reinit() override { ops.push_back("reinit"); }
};

class ConsoleCapture {
public:
    ConsoleCapture() {
        recovery::rec_setConsoleSink([this](const std::string &text) {
            std::lock_guard lock(m_mutex);
            m_text += text;
        });
    }
    ~ConsoleCapture() { recovery::rec_setConsoleSink({}); }
    std::string text() const {
        std::lock_guard lock(m_mutex);
        return m_text;
    }

private:
    mutable std::mutex m_mutex;
    std::string m_text;
};

// The programs of the recovery system, answered from tables: fw_printenv
// prints the environment's value, fw_setenv changes it, a program in
// `failing` ends with its status, everything else succeeds.
struct FakeSystem {
    std::map<std::string, std::string> env;
    std::map<std::string, int> failing;
    orvex::CommandRunnerStub stub;

    FakeSystem() {
        stub.setHandler([this](const std::vector<std::string> &argv) {
            orvex::CommandResult result;
            result.status = 0;
            if (argv[0] == "fw_printenv" && argv.size() == 3) {
                auto it = env.find(argv[2]);
                if (it == env.end())
                    result.status = 1;
                else
                    result.output = it->second;
            } else if (argv[0] == "fw_setenv" && argv.size() == 3) {
                env[argv[1]] = argv[2] + "\n";
            }
            auto fail = failing.find(argv[0]);
            if (fail != failing.end())
                result.status = fail->second;
            return result;
        });
    }
    // Each call as its text, paths below the root shown as device paths.
    std::vector<std::string> calls(const std::string &root) const {
        std::vector<std::string> out;
        for (const auto &argv : stub.calls()) {
            std::string line = orvex::commandText(argv);
            for (size_t at; (at = line.find(root)) != std::string::npos;)
                line.erase(at, root.size());
            out.push_back(line);
        }
        return out;
    }
};

inline bool contains(const std::vector<std::string> &lines, const std::string &line) {
    for (const auto &l : lines)
        if (l == line)
            return true;
    return false;
}

inline int indexOf(const std::vector<std::string> &lines, const std::string &prefix) {
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].rfind(prefix, 0) == 0)
            return static_cast<int>(i);
    return -1;
}

} // namespace rectest

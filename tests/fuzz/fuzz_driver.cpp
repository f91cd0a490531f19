// Bounded fuzz driver.
//
// Each fuzz target defines LLVMFuzzerTestOneInput (the libFuzzer entry point,
// so a target can also be linked with -fsanitize=fuzzer by hand). This driver
// runs every seed file given on the command line, then a fixed number of
// seeded random inputs: mutations of the seeds (bit flips, byte changes,
// inserts, deletions, splices, truncations) and plain random buffers. The run
// is reproducible: the same --seed gives the same inputs. Under
// AddressSanitizer and UndefinedBehaviorSanitizer any fault aborts the run.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <algorithm>
#include <random>
#include <string>
#include <vector>

// Feeds byte buffers to LLVMFuzzerTestOneInput, which the linked target has to supply. main runs
// each seed file unchanged and puts it in a pool, then loops: a round either copies a pool entry
// and lets Mutator alter it, or takes a fresh random buffer. Some generated inputs go back into
// the pool, so later rounds can build on earlier ones. The random choices in main and in Mutator
// share the one generator inside Mutator, so adding, removing or reordering a draw shifts the
// inputs that follow.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int *argc, char ***argv);

namespace {

struct Options {
    unsigned long runs = 20000;
    // Caps generated inputs only; seed files run at their full length.
    size_t maxLen = 4096;
    unsigned long seed = 0x5eed;
    unsigned long maxSeconds = 120;
    std::vector<std::string> seedFiles;
};

// Matches only the form name=value. Once strncmp has matched all n characters, arg[n] is at worst
// the terminating zero, so reading it stays inside the string. out is left alone when the match
// fails.
bool parseNumber(const char *arg, const char *name, unsigned long &out) {
    size_t n = std::strlen(name);
    if (std::strncmp(arg, name, n) != 0 || arg[n] != '=')
        return false;
    // Base 0 lets the prefix choose the radix: --seed=16 and --seed=0x10 both give 16, while
    // --seed=010 gives 8.
    out = std::strtoul(arg + n + 1, nullptr, 0);
    return true;
}

Options parseOptions(int argc, char **argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        unsigned long v = 0;
        if (parseNumber(argv[i], "--runs", v))
            o.runs = v;
        else if (parseNumber(argv[i], "--max-len", v))
            o.maxLen = v ? v : 1;
        else if (parseNumber(argv[i], "--seed", v))
            o.seed = v;
        else if (parseNumber(argv[i], "--max-seconds", v))
            o.maxSeconds = v;
        else
            o.seedFiles.emplace_back(argv[i]);
    }
    return o;
}

std::vector<uint8_t> readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty vector, which main still runs and adds to the
    // pool.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class Mutator {
public:
    Mutator(unsigned long seed, size_t maxLen) : rng_(seed), maxLen_(maxLen) {}

    // Returns an index from 0 to n - 1. An n of 0 is answered without a draw, because 0 - 1 would
    // wrap to the largest size_t and give wild indexes.
    size_t below(size_t n) { return n ? std::uniform_int_distribution<size_t>(0, n - 1)(rng_) : 0; }

    uint8_t byte() {
        static const uint8_t interesting[] = {0, 1, 0x7f, 0x80, 0xff, '|', '>', '\n', '\r', ' ', '"', '{', '}', '[', ']', ':', ',', '\\'};
        if (below(4) == 0)
            return interesting[below(sizeof interesting)];
        return static_cast<uint8_t>(below(256));
    }

    std::vector<uint8_t> randomBuffer() {
        std::vector<uint8_t> v(below(maxLen_ + 1));
        for (auto &b : v)
            b = byte();
        return v;
    }

    // Applies one to eight random steps in place. A step that finds its condition unmet, such as a
    // bit flip on an empty buffer, changes nothing but still counts. v must not be an entry of
    // pool, because the splice inserts from such an entry into v.
    void mutate(std::vector<uint8_t> &v, const std::vector<std::vector<uint8_t>> &pool) {
        size_t steps = 1 + below(8);
        for (size_t s = 0; s < steps; ++s) {
            switch (below(8)) {
            case 0: // flip a bit
                if (!v.empty())
                    v[below(v.size())] ^= static_cast<uint8_t>(1u << below(8));
                break;
            case 1: // replace a byte
                if (!v.empty())
                    v[below(v.size())] = byte();
                break;
            case 2: // insert bytes
                if (v.size() < maxLen_) {
                    size_t n = 1 + below(16);
                    v.insert(v.begin() + static_cast<long>(below(v.size() + 1)), n, byte());
                }
                break;
            case 3: // delete a run
                if (!v.empty()) {
                    size_t at = below(v.size());
                    // Keeps the run inside the buffer: with size 10 and at 7, n is 1 to 3.
                    size_t n = 1 + below(v.size() - at);
                    v.erase(v.begin() + static_cast<long>(at), v.begin() + static_cast<long>(at + n));
                }
                break;
            case 4: // truncate
                v.resize(below(v.size() + 1));
                break;
            case 5: // splice with another seed
                if (!pool.empty()) {
                    const auto &o = pool[below(pool.size())];
                    if (!o.empty()) {
                        size_t from = below(o.size());
                        size_t n = 1 + below(o.size() - from);
                        v.insert(v.begin() + static_cast<long>(below(v.size() + 1)), o.begin() + static_cast<long>(from),
                                 o.begin() + static_cast<long>(from + n));
                    }
                }
                break;
            case 6: // duplicate a run
                if (!v.empty() && v.size() < maxLen_) {
                    size_t at = below(v.size());
                    size_t n = 1 + below(std::min<size_t>(64, v.size() - at));
                    // Copied out first because vector::insert does not allow a source range inside
                    // the vector it changes.
                    std::vector<uint8_t> run(v.begin() + static_cast<long>(at), v.begin() + static_cast<long>(at + n));
                    v.insert(v.begin() + static_cast<long>(below(v.size() + 1)), run.begin(), run.end());
                }
                break;
            default: // overwrite a 16/32-bit field with an extreme value
                if (v.size() >= 4) {
                    static const uint32_t extremes[] = {0, 1, 0xffff, 0xffffffff, 0x8000, 0x7fffffff, 1400, 1384, 1116, 1528};
                    uint32_t x = extremes[below(std::size(extremes))];
                    // Leaves room for the four-byte copy: with size 10, at is 0 to 6, and 6 + 4
                    // just reaches the end.
                    size_t at = below(v.size() - 3);
                    std::memcpy(&v[at], &x, below(2) ? 2 : 4);
                }
                break;
            }
        }
        // Steps that insert can pass the cap in between, so the cut is made once here.
        if (v.size() > maxLen_)
            v.resize(maxLen_);
    }

private:
    std::mt19937_64 rng_;
    size_t maxLen_;
};

} // namespace

int main(int argc, char **argv) {
    // The symbol is weak, so its address is null when the target does not define it. The call
    // precedes parseOptions because it may change argc and argv.
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);
    Options opt = parseOptions(argc, argv);

    std::vector<std::vector<uint8_t>> pool;
    for (const auto &f : opt.seedFiles) {
        auto data = readFile(f);
        LLVMFuzzerTestOneInput(data.data(), data.size());
        pool.push_back(std::move(data));
    }

    Mutator m(opt.seed, opt.maxLen);
    auto start = std::chrono::steady_clock::now();
    unsigned long done = 0;
    for (; done < opt.runs; ++done) {
        std::vector<uint8_t> input;
        // With a pool, about three rounds in four mutate a copy. With an empty pool the short
        // circuit skips the draw and the round uses a random buffer.
        if (!pool.empty() && m.below(4) != 0) {
            input = pool[m.below(pool.size())];
            m.mutate(input, pool);
        } else {
            input = m.randomBuffer();
        }
        // Copy into an exact-size heap block so AddressSanitizer sees any over-read.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[input.size() ? input.size() : 1]);
        if (!input.empty())
            std::memcpy(exact.get(), input.data(), input.size());
        LLVMFuzzerTestOneInput(exact.get(), input.size());
        if (input.size() > 8 && m.below(16) == 0)
            pool.push_back(std::move(input)); // keep some inputs to grow deeper ones
        if (pool.size() > 256)
            pool.erase(pool.begin() + static_cast<long>(opt.seedFiles.size()));
        // The clock is read only at done 0, 256, 512 and so on, so a run can go past maxSeconds by
        // the time those inputs take.
        if ((done & 255) == 0 &&
            std::chrono::steady_clock::now() - start > std::chrono::seconds(opt.maxSeconds))
            break;
    }
    std::printf("fuzz: %lu inputs, %zu seeds, no fault\n", done + opt.seedFiles.size(), opt.seedFiles.size());
    return 0;
}

// Tokenises arbitrary bytes and walks every token with the cursor look-ups;
// checks the token tree's invariants so that a wrong tree aborts the run.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "json/JsonReader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    JsonReader reader(reinterpret_cast<const char *>(data), size);
    const auto &tokens = reader.tokens();
    for (size_t i = 0; i < tokens.size(); ++i) {
        const auto &t = tokens[i];
        const bool containsSelf = t.parent >= static_cast<int32_t>(i);
        const bool outside = t.start < 0 || t.end < t.start || static_cast<size_t>(t.end) > size;
        if (containsSelf || outside || t.parent < -1 || t.size < 0)
            std::abort();
    }
    const std::string firstKey = tokens.size() > 1 ? std::string(reader.tokenText(1)) : "k";
    for (int32_t i = 0; i < static_cast<int32_t>(tokens.size()) && i < 64; ++i) {
        reader.m_currentIdx = i;
        (void)reader.text();
        reader.m_currentIdx = i;
        reader.find(firstKey).next();
        reader.m_currentIdx = i;
        (void)reader.getArraySize();
        (void)reader.getString();
        reader.m_currentIdx = i;
        (void)reader.getMembers();
    }
    (void)reader.valueOr({"common", "paths", "appsJson"}, "fallback");
    return 0;
}

/*
 * Turns JSON text into a flat token array and answers lookups on it by moving one shared cursor,
 * m_currentIdx. Construction runs tokenise() before any lookup; it stores tokens in text order, so
 * a parent's index is below those of its children. find(), getArraySize() and next() then scan
 * forward from the cursor, and the text getters read what it points at. Index 0 doubles as "not
 * found", since the first token is nobody's child, so callers test for 0 after a move. A failed
 * parse leaves m_tokens empty and inRange() turns the lookups away.
 */
#include "json/JsonReader.hpp"

#include <limits>

#include "log/Log.hpp"

namespace {

using type_e = JsonReader::type_e;

bool isSpace(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool endsPrimitive(unsigned char c) {
    return isSpace(c) || c == ',' || c == ':' || c == ']' || c == '}';
}
bool isHex(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// word must not be empty, as word[0] is read; tokenise() passes at least one character. A number
// is recognised by its first character alone, so 0x10 counts as one.
type_e classify(std::string_view word) {
    if (word == "true" || word == "false")
        return type_e::boolean;
    if (word == "null")
        return type_e::null;
    if (word[0] == '-' || (word[0] >= '0' && word[0] <= '9'))
        return type_e::number;
    return type_e::string; // an unquoted word reads as a string
}

} // namespace

JsonReader::JsonReader(const char *text, size_t length) : m_text(text), m_length(length) {
    tokenise();
}

JsonReader JsonReader::fromText(std::string text) {
    JsonReader reader;
    // The shared string keeps its address when the reader is moved or copied, so m_text stays
    // valid. A plain string member could hold short text inside itself and take it along on a
    // move.
    reader.m_owned = std::make_shared<const std::string>(std::move(text));
    reader.m_text = reader.m_owned->data();
    reader.m_length = reader.m_owned->size();
    reader.tokenise();
    return reader;
}

// One pass. `super` is the token new tokens attach to; `open` holds the open
// containers innermost last, so closing a bracket and returning from a
// member to its container cost O(1) however deep the nesting is.
void JsonReader::tokenise() {
    m_tokens.clear();
    m_currentIdx = 0;
    // Token offsets are int32_t, so a longer text could not be indexed.
    if (!m_text || m_length == 0 || m_length > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        return;
    const auto *text = reinterpret_cast<const unsigned char *>(m_text);
    const int32_t length = static_cast<int32_t>(m_length);
    std::vector<int32_t> open;
    int32_t super = -1;
    bool ok = true;

    auto append = [&](int32_t start, int32_t end, type_e type) {
        // Adding a token may reallocate the vector, so the parent is reached by index afterwards.
        // For {"a":1} this gives the object (parent -1), the key a (parent 0) and 1 (parent 1),
        // with a size of 1 for both the object and the key.
        m_tokens.push_back(JsonToken{super, start, end, 0, type});
        if (super != -1)
            ++m_tokens[static_cast<size_t>(super)].size;
    };

    for (int32_t p = 0; ok && p < length; ++p) {
        const unsigned char c = text[p];
        switch (c) {
        case '{':
        case '[':
            // The container is attached to the old super before it becomes super itself; the end
            // of -1 marks it as open.
            append(p, -1, c == '{' ? type_e::object : type_e::array);
            super = static_cast<int32_t>(m_tokens.size()) - 1;
            open.push_back(super);
            break;
        case '}':
        case ']': {
            const type_e expected = c == '}' ? type_e::object : type_e::array;
            if (m_tokens.empty()) {
                ok = false;
            } else if (!open.empty()) {
                // The innermost open container is the first open ancestor
                // of the last token.
                JsonToken &token = m_tokens[static_cast<size_t>(open.back())];
                if (token.type != expected) {
                    ok = false;
                } else {
                    token.end = p + 1;
                    // When the container was a key's value, super is now that key, and the next
                    // comma leads back to the enclosing object. After the inner brace in
                    // {"a":{},"b":1} super is 1, and the comma makes it 0.
                    super = token.parent;
                    open.pop_back();
                }
            } else {
                // Nothing open: the walk from the last token ends at its
                // top-level ancestor, which must be of the expected kind.
                int32_t root = static_cast<int32_t>(m_tokens.size()) - 1;
                while (m_tokens[static_cast<size_t>(root)].parent != -1)
                    root = m_tokens[static_cast<size_t>(root)].parent;
                // In "[1]]" the first bracket has already set super to -1, so the second one fails
                // here although the root is an array.
                if (m_tokens[static_cast<size_t>(root)].type != expected || super == -1)
                    ok = false;
            }
            break;
        }
        case '"': {
            int32_t q = p + 1;
            for (; q < length && text[q] != '"'; ++q) {
                if (text[q] != '\\')
                    continue;
                // Steps onto the escaped character, so that an escaped quote does not end the
                // string.
                if (++q >= length) {
                    ok = false;
                    break;
                }
                switch (text[q]) {
                case '"':
                case '/':
                case '\\':
                case 'b':
                case 'f':
                case 'n':
                case 'r':
                case 't':
                    break;
                case 'u':
                    for (int i = 0; i < 4 && q + 1 < length && text[q + 1] != '\0'; ++i) {
                        if (!isHex(text[q + 1])) {
                            ok = false;
                            break;
                        }
                        ++q;
                    }
                    break;
                default:
                    ok = false;
                    break;
                }
                // The breaks above leave just the switch or the digit loop; this one ends the scan
                // of the string.
                if (!ok)
                    break;
            }
            if (!ok || q >= length) {
                ok = false;
                break;
            }
            append(p + 1, q, type_e::string);
            // p rests on the closing quote, and the loop's ++p moves past it.
            p = q;
            break;
        }
        case '\t':
        case '\r':
        case '\n':
        case ' ':
            break;
        case ':':
            // The token just read becomes the parent of what follows, which is what gives a key
            // its size of 1.
            super = static_cast<int32_t>(m_tokens.size()) - 1; // the key
            break;
        case ',':
            if (super != -1) {
                const type_e type = m_tokens[static_cast<size_t>(super)].type;
                // After a member's value super is still its key, so the comma returns to the
                // innermost open container. With none open, as in "a":1,"b":2 at top level, it
                // returns to the key's own parent. Inside an array super is already the array and
                // stays.
                if (type != type_e::object && type != type_e::array)
                    super = open.empty() ? m_tokens[static_cast<size_t>(super)].parent : open.back();
            }
            break;
        default: {
            int32_t q = p;
            for (; q < length && !endsPrimitive(text[q]); ++q) {
                // Unquoted words are limited to printable ASCII, 32 to 126; bytes above that are
                // accepted in quoted strings.
                if (text[q] < 32 || text[q] >= 127) {
                    ok = false;
                    break;
                }
            }
            if (!ok)
                break;
            append(p, q, classify(std::string_view(m_text + p, static_cast<size_t>(q - p))));
            p = q - 1; // the terminating character is read next
            break;
        }
        }
    }
    // A container still open at the end fails the whole text as well, so "[[[[" leaves no tokens.
    if (!ok || !open.empty())
        std::vector<JsonToken>().swap(m_tokens); // and give the memory back
}

// The view points into the text and is valid no longer than that text. An index out of range gives
// an empty view.
std::string_view JsonReader::tokenText(int32_t index) const {
    if (!inRange(index))
        return {};
    const JsonToken &token = m_tokens[static_cast<size_t>(index)];
    if (token.start < 0 || token.end < token.start)
        return {};
    return std::string_view(m_text + token.start, static_cast<size_t>(token.end - token.start));
}

int32_t JsonReader::valueIndex(int32_t index) const {
    if (!inRange(index) || !m_tokens[static_cast<size_t>(index)].isKey())
        return index;
    // Children come after their parent, so the search starts one past the key; in {"a":1} key 1
    // leads to token 2.
    for (size_t j = static_cast<size_t>(index) + 1; j < m_tokens.size(); ++j)
        if (m_tokens[j].parent == index)
            return static_cast<int32_t>(j);
    return index;
}

// Scans forward from parent, skipping deeper descendants, and stops once all size direct children
// have been seen. Names are compared as raw text, escapes included, and the first of two equal
// keys wins. found is left untouched on failure.
bool JsonReader::findChild(int32_t parent, std::string_view key, int32_t &found) const {
    if (!inRange(parent))
        return false;
    const int32_t size = m_tokens[static_cast<size_t>(parent)].size;
    int32_t seen = 0;
    for (size_t j = static_cast<size_t>(parent) + 1; j < m_tokens.size() && seen < size; ++j) {
        if (m_tokens[j].parent != parent)
            continue;
        ++seen;
        if (tokenText(static_cast<int32_t>(j)) == key) {
            found = static_cast<int32_t>(j);
            return true;
        }
    }
    return false;
}

// After a miss the cursor is at 0, so a chained find() would search the first top-level token
// again; valueOr() stops at the first miss for that reason.
JsonReader &JsonReader::find(std::string_view key) {
    int32_t found = 0;
    m_currentIdx = findChild(valueIndex(m_currentIdx), key, found) ? found : 0;
    return *this;
}

int JsonReader::getArraySize() {
    if (!inRange(m_currentIdx))
        return 0;
    m_currentIdx = valueIndex(m_currentIdx);
    const JsonToken &token = m_tokens[static_cast<size_t>(m_currentIdx)];
    if (token.type != type_e::array) {
        lib_assertFailed("m_tokens[m_currentIdx].type == type_e::array", __FILE__, __LINE__);
        return 0;
    }
    const int size = token.size;
    // For an empty array this lands on whatever follows it, or one past the last token: in
    // {"a":[],"b":1} on the key b. Check the returned count before reading.
    ++m_currentIdx;
    return size;
}

std::string JsonReader::primitiveText(int32_t index, bool report) const {
    if (!inRange(index))
        return {};
    const int32_t valIdx = valueIndex(index);
    const JsonToken &token = m_tokens[static_cast<size_t>(valIdx)];
    if (token.type == type_e::none || token.type == type_e::object || token.type == type_e::array) {
        if (report)
            log_error("expected a primitive, got type: %d", static_cast<int>(token.type));
        return {};
    }
    // Reached when a value has children of its own or a key has several values, as a has in {"a":1
    // 2}.
    if (token.size != 0) {
        if (report)
            lib_assertFailed("m_tokens[valIdx].size == 0", __FILE__, __LINE__);
        return {};
    }
    return std::string(tokenText(valIdx));
}

std::string JsonReader::getString() {
    return primitiveText(m_currentIdx, true);
}

std::string JsonReader::text() const {
    return primitiveText(m_currentIdx, false);
}

// The fallback covers missing keys; a path that ends at a container gives "". On success the
// cursor stays on the last key.
std::string JsonReader::valueOr(std::initializer_list<std::string_view> keys, std::string_view fallback) {
    m_currentIdx = 0;
    for (std::string_view key : keys) {
        int32_t found = 0;
        if (!findChild(valueIndex(m_currentIdx), key, found)) {
            m_currentIdx = 0;
            return std::string(fallback);
        }
        m_currentIdx = found;
    }
    return text();
}

// Descendants of the current token are passed over because their parent differs. A top-level token
// has no parent end to stop at, so its search may run through all later tokens.
JsonReader &JsonReader::next() {
    if (!inRange(m_currentIdx)) {
        m_currentIdx = 0;
        return *this;
    }
    const int32_t parent = m_tokens[static_cast<size_t>(m_currentIdx)].parent;
    // Tokens of a closed container lie within its brackets: stop past them.
    const int32_t parentEnd = inRange(parent) ? m_tokens[static_cast<size_t>(parent)].end : -1;
    for (size_t j = static_cast<size_t>(m_currentIdx) + 1; j < m_tokens.size(); ++j) {
        if (parentEnd != -1 && m_tokens[j].start >= parentEnd)
            break;
        if (m_tokens[j].parent == parent) {
            m_currentIdx = static_cast<int32_t>(j);
            return *this;
        }
    }
    m_currentIdx = 0;
    return *this;
}

std::vector<int32_t> JsonReader::arrayElements(std::string_view key) {
    m_currentIdx = 0;
    find(key);
    // Without the test for 0, a missing key would make getArraySize() look at the root and report
    // it.
    const int count = m_currentIdx != 0 ? getArraySize() : 0;
    std::vector<int32_t> elements;
    for (int i = 0; i < count && m_currentIdx != 0; ++i) {
        elements.push_back(m_currentIdx);
        next();
    }
    return elements;
}

std::string JsonReader::memberString(int32_t element, std::string_view key) {
    m_currentIdx = element;
    find(key);
    // A missing member leaves the cursor on the root, where getString() would log an error, so it
    // is not called then.
    std::string text = m_currentIdx != 0 ? getString() : std::string();
    // Back on the element, so that a caller can go on with next() from there.
    m_currentIdx = element;
    return text;
}

std::vector<std::pair<std::string, std::string>> JsonReader::getMembers() {
    std::vector<std::pair<std::string, std::string>> members;
    if (!inRange(m_currentIdx))
        return members;
    const int32_t object = valueIndex(m_currentIdx);
    m_currentIdx = object;
    const JsonToken &token = m_tokens[static_cast<size_t>(object)];
    if (token.type != type_e::object) {
        lib_assertFailed("m_tokens[m_currentIdx].type == type_e::object", __FILE__, __LINE__);
        return members;
    }
    const int32_t count = token.size;
    // An empty object has no first child, and object + 1 would be a token outside it.
    if (count == 0)
        return members;
    m_currentIdx = object + 1;
    for (int32_t i = 0; i < count && m_currentIdx != 0; ++i) {
        std::string name;
        // A member without a value, as in {1}, is reported and kept with an empty name.
        if (m_tokens[static_cast<size_t>(m_currentIdx)].isKey())
            name = std::string(tokenText(m_currentIdx));
        else
            lib_assertFailed("m_tokens[m_currentIdx].isKey()", __FILE__, __LINE__);
        // getString() resolves the key to its value without moving the cursor, so next() still
        // starts from the key. A container value is logged and stored as "".
        members.emplace_back(std::move(name), getString());
        next();
    }
    return members;
}

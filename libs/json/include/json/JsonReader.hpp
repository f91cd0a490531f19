#pragma once
// A small JSON token reader: one pass turns the text into a flat array of
// tokens with parent links, without copying or decoding anything; lookups
// then move a cursor over the tokens. Values are read as the raw text
// between a token's start and end (string escapes are not decoded, numbers
// are not converted).
//
// A text that is not well-formed yields no tokens at all, so every lookup
// fails and callers fall back to their defaults. Tokenising is iterative and
// linear in the text's size, whatever the nesting.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class JsonReader {
public:
    enum class type_e : int32_t { none = 0, object = 1, array = 2, string = 3, boolean = 4, number = 5, null = 6 };

    struct JsonToken {
        int32_t parent; // -1 for a top-level token
        int32_t start;  // first byte (a string: after its opening quote; a container: its bracket)
        int32_t end;    // one past the last byte (a string: its closing quote); -1 while open
        int32_t size;   // direct children; 1 for a key with its value
        type_e type;
        bool isKey() const { return type == type_e::string && size == 1; }
        bool isOpen() const { return start != -1 && end == -1; }
    };

    // Reads text, which is not copied and must outlive the reader.
    JsonReader(const char *text, size_t length);
    explicit JsonReader(std::string_view text) : JsonReader(text.data(), text.size()) {}
    // Reads text and keeps it.
    static JsonReader fromText(std::string text);

    // From the element under the cursor (or the value of the key under it),
    // moves the cursor to the child named key; to 0 when there is none.
    JsonReader &find(std::string_view key);
    // Size of the array under the cursor (or of the key's array value); the
    // cursor moves to its first element. Not an array: reported, 0.
    int getArraySize();
    // Text of the primitive or string under the cursor (or of the key's
    // value). Containers are logged ("expected a primitive, got type: %d").
    std::string getString();
    // The same without log lines: containers and elements with children
    // read as "".
    std::string text() const;
    // From the top level, find() each key in turn and return text(); fallback
    // as soon as one key is missing.
    std::string valueOr(std::initializer_list<std::string_view> keys, std::string_view fallback);
    // To the next token with the same parent; to 0 when there is none.
    JsonReader &next();
    // Name and value text of each member of the object under the cursor.
    std::vector<std::pair<std::string, std::string>> getMembers();

    // The elements of the array that the top-level key names, as token
    // indexes in order (find() from the top, then getArraySize(): a key that
    // is no array is reported). None when the key is missing. The cursor is
    // left where the walk ended.
    std::vector<int32_t> arrayElements(std::string_view key);
    // getString() of member key of the element at index element ("" when it
    // has none); the cursor is put back on the element.
    std::string memberString(int32_t element, std::string_view key);

    // False when the text was empty or not well-formed.
    bool valid() const { return !m_tokens.empty(); }
    const std::vector<JsonToken> &tokens() const { return m_tokens; }
    std::string_view tokenText(int32_t index) const;

    // The cursor: an index into tokens(); 0 is the first top-level token.
    int32_t m_currentIdx = 0;

private:
    JsonReader() = default;
    void tokenise();
    bool findChild(int32_t parent, std::string_view key, int32_t &found) const;
    int32_t valueIndex(int32_t index) const; // a key's value, else index
    std::string primitiveText(int32_t index, bool report) const;
    bool inRange(int32_t index) const { return index >= 0 && static_cast<size_t>(index) < m_tokens.size(); }

    std::shared_ptr<const std::string> m_owned;
    const char *m_text = nullptr;
    size_t m_length = 0;
    std::vector<JsonToken> m_tokens;
};

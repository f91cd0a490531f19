/*
 * Checks the token tree that JsonReader builds and the cursor lookups over it, using short
 * documents whose token indexes can be counted by hand. Tests that care about reports create a log
 * capture before reading, then check either that it is empty or that it holds the expected line.
 * Because lookups share the reader's cursor, a test sets m_currentIdx back to 0 before starting a
 * new find() from the root. Later cases cover malformed, deeply nested and large texts, and a
 * reader that owns its text.
 */
#include "log/testing/LogCapture.hpp"
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "log/Log.hpp"
#include "json/JsonReader.hpp"

namespace {

using type_e = JsonReader::type_e;

using Lines = orvex::log::testing::LogCapture;

// Token indexes: 0 the object, 1 a, 2 its 1, 3 b, 4 the array, 5 true, 6 null, 7 x. The tests
// below rely on them.
const std::string kDoc = R"({"a":1,"b":[true,null,"x"]})";

} // namespace

TEST(JsonReaderTest, TokensOfASmallDocument) {
    JsonReader r(kDoc);
    const auto &t = r.tokens();
    ASSERT_EQ(t.size(), 8u);
    const struct {
        int32_t parent, size;
        type_e type;
        const char *text;
    } expected[] = {
        {-1, 2, type_e::object, kDoc.c_str()}, {0, 1, type_e::string, "a"},    {1, 0, type_e::number, "1"},
        {0, 1, type_e::string, "b"},           {3, 3, type_e::array, nullptr}, {4, 0, type_e::boolean, "true"},
        {4, 0, type_e::null, "null"},          {4, 0, type_e::string, "x"},
    };
    for (size_t i = 0; i < t.size(); ++i) {
        EXPECT_EQ(t[i].parent, expected[i].parent) << i;
        EXPECT_EQ(t[i].size, expected[i].size) << i;
        EXPECT_EQ(t[i].type, expected[i].type) << i;
        // The array has no expected text in the table; its text is checked on its own below.
        if (expected[i].text) {
            EXPECT_EQ(r.tokenText(static_cast<int32_t>(i)), expected[i].text) << i;
        }
    }
    EXPECT_EQ(t[0].start, 0);
    EXPECT_EQ(t[0].end, static_cast<int32_t>(kDoc.size()));
    EXPECT_EQ(r.tokenText(4), R"([true,null,"x"])");
    // Tokens 1 and 7 are both strings; the size of 1 is what makes the first a key.
    EXPECT_TRUE(t[1].isKey());
    EXPECT_FALSE(t[7].isKey());
}

TEST(JsonReaderTest, CursorWalk) {
    Lines log;
    JsonReader r(kDoc);
    // find() stops on key 3, getArraySize() goes on to its array at 4 and then to the first
    // element at 5.
    EXPECT_EQ(r.find("b").getArraySize(), 3);
    EXPECT_EQ(r.m_currentIdx, 5);
    EXPECT_EQ(r.getString(), "true");
    EXPECT_EQ(r.next().m_currentIdx, 6);
    EXPECT_EQ(r.getString(), "null");
    EXPECT_EQ(r.next().getString(), "x");
    EXPECT_EQ(r.next().m_currentIdx, 0); // no further sibling

    r.m_currentIdx = 0;
    EXPECT_EQ(r.find("a").getString(), "1"); // a key reads as its value
    EXPECT_EQ(log.size(), 0u);

    r.m_currentIdx = 0;
    // A miss puts the cursor on the root object, so the getString() below logs type 1, an object.
    r.find("c");
    EXPECT_EQ(r.m_currentIdx, 0);
    EXPECT_EQ(r.getString(), "");
    EXPECT_TRUE(log.contains("[E]: expected a primitive, got type: 1"));
}

TEST(JsonReaderTest, ArraySizeOfSomethingElseIsReported) {
    Lines log;
    JsonReader r(kDoc);
    r.find("a");
    EXPECT_EQ(r.getArraySize(), 0);
    EXPECT_EQ(r.m_currentIdx, 2); // left on the key's value
    EXPECT_TRUE(log.contains("m_tokens[m_currentIdx].type == type_e::array in "));

    // An array at the root needs no find(), since the cursor starts on it.
    JsonReader direct("[1,2]");
    EXPECT_EQ(direct.getArraySize(), 2);
    EXPECT_EQ(direct.getString(), "1");
}

TEST(JsonReaderTest, MembersOfAnObject) {
    Lines log;
    JsonReader r(R"({"env":{"A":"1","B":2,"C":{"x":1}},"z":0})");
    r.find("env");
    const auto members = r.getMembers();
    ASSERT_EQ(members.size(), 3u);
    EXPECT_EQ(members[0], std::make_pair(std::string("A"), std::string("1")));
    EXPECT_EQ(members[1], std::make_pair(std::string("B"), std::string("2")));
    // The value of C is an object, so its member is kept with empty text.
    EXPECT_EQ(members[2], std::make_pair(std::string("C"), std::string("")));
    // z belongs to the root and not to the object of env, so the last next() finds no sibling.
    EXPECT_EQ(r.m_currentIdx, 0);

    JsonReader array("[1]");
    EXPECT_TRUE(array.getMembers().empty());
    EXPECT_TRUE(log.contains("m_tokens[m_currentIdx].type == type_e::object in "));
}

TEST(JsonReaderTest, ElementsOfATopLevelArrayAndTheirMembers) {
    Lines log;
    JsonReader r(R"({"apps":[{"f":"a","n":{"x":1}},{"f":"b"},{}],"s":"x"})");
    const std::vector<int32_t> apps = r.arrayElements("apps");
    ASSERT_EQ(apps.size(), 3u);
    EXPECT_EQ(r.memberString(apps[0], "f"), "a");
    // The cursor is back on the element after the lookup.
    EXPECT_EQ(r.m_currentIdx, apps[0]);
    EXPECT_EQ(r.memberString(apps[1], "f"), "b");
    EXPECT_EQ(r.memberString(apps[2], "f"), "");
    // The third element has no f, and a missing member is not logged.
    EXPECT_EQ(log.size(), 0u);
    // A container where a text is expected reads as "" and is reported.
    EXPECT_EQ(r.memberString(apps[0], "n"), "");
    EXPECT_TRUE(log.contains("[E]: expected a primitive, got type: 1"));

    // A missing key has no elements; a key that is no array is reported and
    // has none.
    EXPECT_TRUE(r.arrayElements("missing").empty());
    EXPECT_TRUE(r.arrayElements("s").empty());
    EXPECT_TRUE(log.contains("m_tokens[m_currentIdx].type == type_e::array in "));
    // An unquoted word at top level is tokenised, so this reader does have tokens; the lookup
    // finds no children under the first one.
    EXPECT_TRUE(JsonReader("not json").arrayElements("apps").empty());
}

// The expected values are raw strings too: each backslash in the document must come back
// unchanged.
TEST(JsonReaderTest, StringsKeepTheirEscapes) {
    JsonReader r(R"({"q":"say \"hi\"\n","u":"\u00e9\/"})");
    EXPECT_EQ(r.find("q").getString(), R"(say \"hi\"\n)");
    r.m_currentIdx = 0;
    EXPECT_EQ(r.find("u").getString(), R"(\u00e9\/)");
}

TEST(JsonReaderTest, UnquotedWordsAndSeveralTopLevelValues) {
    // Token 2 is the value, after the object and its key.
    JsonReader word(R"({"k":abc})");
    EXPECT_EQ(word.tokens()[2].type, type_e::string);
    EXPECT_EQ(word.find("k").getString(), "abc");

    // 0x10 is no JSON number, but the leading digit decides the type.
    JsonReader numbers("[-1.5e3,0x10]");
    EXPECT_EQ(numbers.tokens()[1].type, type_e::number);
    EXPECT_EQ(numbers.tokens()[2].type, type_e::number);

    // Each closing brace sets the parent back to -1, so the second object becomes a sibling of the
    // first and next() reaches it.
    JsonReader two("{}{}");
    ASSERT_EQ(two.tokens().size(), 2u);
    EXPECT_EQ(two.tokens()[0].parent, -1);
    EXPECT_EQ(two.tokens()[1].parent, -1);
    EXPECT_EQ(two.next().m_currentIdx, 1);
}

TEST(JsonReaderTest, MalformedTextsYieldNoTokens) {
    Lines log;
    const std::vector<std::string> bad = {
        "",
        R"({"a":"unterminated)",
        R"({"a":1)",
        R"({"a":[1})",
        "]",
        "[1]]",
        R"({"a":"\x"})",
        R"({"a":"\u12"})",
        std::string("{\"a\":tr\x01ue}"),
        "{\"a\":caf\xc3\xa9}",
        R"({"a":"ends with backslash\)",
        "[[[[",
    };
    for (const std::string &text : bad) {
        JsonReader r(text);
        EXPECT_FALSE(r.valid()) << text;
        EXPECT_TRUE(r.tokens().empty()) << text;
        // Every look-up fails quietly.
        EXPECT_EQ(r.find("a").m_currentIdx, 0);
        // With no tokens even index 0 is out of range, so this returns before the type check that
        // would report.
        EXPECT_EQ(r.getArraySize(), 0);
        EXPECT_EQ(r.getString(), "");
        EXPECT_EQ(r.next().m_currentIdx, 0);
        EXPECT_TRUE(r.getMembers().empty());
        EXPECT_EQ(r.valueOr({"a"}, "fallback"), "fallback");
    }
    // Checked after the loop, so one logged line from any of the texts fails the test.
    EXPECT_EQ(log.size(), 0u);
    // Non-ASCII bytes are fine inside strings.
    EXPECT_TRUE(JsonReader("{\"a\":\"caf\xc3\xa9\"}").valid());
}

TEST(JsonReaderTest, TextAndValueOr) {
    Lines log;
    JsonReader r(R"({"common":{"paths":{"apps":"/opt/a.json","obj":{}},"n":5}})");
    EXPECT_EQ(r.valueOr({"common", "paths", "apps"}, "fb"), "/opt/a.json");
    EXPECT_EQ(r.valueOr({"common", "paths", "missing"}, "fb"), "fb");
    EXPECT_EQ(r.valueOr({"common", "paths", "obj"}, "fb"), ""); // an object reads as empty text
    EXPECT_EQ(r.valueOr({"common", "n"}, "fb"), "5");
    // The search stops at the missing first key; going on from the root would not find n there
    // either, since it belongs to common.
    EXPECT_EQ(r.valueOr({"missing", "n"}, "fb"), "fb");
    EXPECT_EQ(log.size(), 0u) << "text() never logs";
}

// Recursion per level could exhaust the stack at this depth. The sizes also make any step that
// walks back through the ancestors at each bracket very slow.
TEST(JsonReaderTest, DeepNestingAndLargeInputStayIterative) {
    const size_t depth = 200000;
    const std::string nested = std::string(depth, '[') + std::string(depth, ']');
    JsonReader deep(nested);
    ASSERT_TRUE(deep.valid());
    EXPECT_EQ(deep.tokens().size(), depth);
    // Each bracket is the child of the one before it: the last has index 199999 and its parent
    // 199998.
    EXPECT_EQ(deep.tokens().back().parent, static_cast<int32_t>(depth - 2));

    // About a million open braces are all tokenised before the end of the text shows that none was
    // closed.
    JsonReader unclosed(std::string(1 << 20, '{'));
    EXPECT_FALSE(unclosed.valid());

    std::string many = "[";
    for (int i = 0; i < 100000; ++i)
        many += "1,";
    many += "2]";
    JsonReader flat(many);
    // The loop adds 100000 ones and the closing 2 makes one more.
    EXPECT_EQ(flat.getArraySize(), 100001);
}

TEST(JsonReaderTest, OwnedTextOutlivesItsSource) {
    JsonReader r = JsonReader::fromText(std::string(R"({"key":"a value long enough to live on the heap"})"));
    // The text must stay readable through the new reader after the move, though the temporary
    // string it came from is gone.
    JsonReader moved = std::move(r);
    EXPECT_EQ(moved.find("key").getString(), "a value long enough to live on the heap");
}

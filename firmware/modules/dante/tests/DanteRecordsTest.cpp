// The readers of the module's messages on hand-made messages: what a
// well-formed message yields, and that offsets, sizes and counts outside the
// message leave fields empty or end the walk instead of reading beyond it.
#include "dante/DanteRecords.hpp"
#include "dante/DanteFrame.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

// One message built with the packet writer; edit() may corrupt it before it
// is read back.
struct Message {
    // Backing storage for the message: the writer works in its packet area, and the views made by
    // read() look at the same bytes, so edits made through the cursor are what the reader sees.
    dante_txBuffer_t tx{};
    dante_packet_t packet{};
    dante_cursor_t c{};
    dante_packetView_t view{};
    dante_messageView_t m{};

    Message(uint16_t opcode, uint16_t payload) {
        dante_pktInit(&packet, tx.packetArea(), DANTE_MAX_PACKET);
        // EXPECT rather than ASSERT, because a fatal gtest assertion needs a function returning
        // void and cannot be used in a constructor.
        EXPECT_EQ(dante_pktBeginCommand(&packet, &c, opcode, 0), DANTE_OK);
        EXPECT_EQ(dante_pktAddPayload(&c, payload), DANTE_OK);
    }
    // Counts from the start of the message, not of the payload. The offsets stored in the message
    // have the same base, so a stored offset can be passed in directly.
    uint8_t *at(uint32_t offset) { return c.message + offset; }
    // The view is taken here and not in the constructor, so its length covers everything allocated
    // since. The returned pointer refers to a member and is valid only as long as this Message.
    const dante_messageView_t *read() {
        view = {packet.data, packet.length};
        EXPECT_EQ(dante_pktReadHeader(&view, &m, 0), DANTE_OK);
        return &m;
    }
};

// A channel list of Rx or Tx entries (numbers and names), as the module sends it.
Message channelList(bool rx, const std::vector<std::pair<uint16_t, const char *>> &channels) {
    Message msg(rx ? 0x1303 : 0x1304, 4);
    // The allocation's offset lands in the payload's first word. The list holds the count, two
    // zero bytes and one 16-bit offset per channel: 10 bytes for three channels.
    uint8_t *list = dante_pktAllocZero(&msg.c, msg.c.payload, static_cast<uint16_t>(4 + 2 * channels.size()));
    dante_wr16(list, static_cast<uint16_t>(channels.size()));
    for (size_t i = 0; i < channels.size(); ++i) {
        // Entry i is reached through the word at list + 4 + 2 * i, so the second entry's offset is
        // at list + 6, the word the corruption cases go for. The entry starts with its own size.
        uint8_t *e = dante_pktAllocZero(&msg.c, list + 4 + 2 * i, rx ? 28 : 16);
        dante_wr16(e, rx ? 28 : 16);
        dante_wr16(e + 2, channels[i].first);
        uint8_t *info = dante_pktAllocZero(&msg.c, e + 6, 16);
        dante_wr32(info + 4, 48000);
        dante_pktAddString(&msg.c, e + 12, channels[i].second);
    }
    return msg;
}

// Collects what the reader delivers as "number:name", in order of delivery. The lambda captures
// nothing and gets the vector through the context pointer.
std::vector<std::string> readNames(const dante_messageView_t *m, bool rx) {
    std::vector<std::string> out;
    dante_readChannelList(
        m, rx,
        [](void *context, const dante_channel_t &ch) {
            static_cast<std::vector<std::string> *>(context)->push_back(std::to_string(ch.number) + ":" + ch.name);
        },
        &out);
    return out;
}

TEST(DanteRecords, ChannelListsDeliverChannels1To64Only) {
    for (bool rx : {true, false}) {
        // The refused numbers 0 and 65 stand between good ones, so the test also shows that a bad
        // number skips just its own entry, while a bad offset ends the walk.
        Message msg = channelList(rx, {{1, "One"}, {0, "Zero"}, {64, "Last"}, {65, "Beyond"}, {7, "Seven"}});
        EXPECT_EQ(readNames(msg.read(), rx), (std::vector<std::string>{"1:One", "64:Last", "7:Seven"})) << rx;
    }
}

TEST(DanteRecords, ChannelListsEndAtTheFirstBadOffset) {
    struct Case {
        const char *what;
        std::function<void(Message &)> edit;
        // Names still expected after the edit. Damage to the list itself yields none; damage to
        // the second entry leaves "1:One", and the intact third entry is not delivered either.
        std::vector<std::string> names;
    } cases[] = {
        {"zero list offset", [](Message &m) { dante_wr16(m.c.payload, 0); }, {}},
        {"list beyond the message", [](Message &m) { dante_wr16(m.c.payload, 0xFFF0); }, {}},
        {"list offset not on 4", [](Message &m) { dante_wr16(m.c.payload, dante_rd16(m.c.payload) + 2); }, {}},
        {"count larger than the message", [](Message &m) { dante_wr16(m.at(dante_rd16(m.c.payload)), 900); }, {}},
        {"second entry outside", [](Message &m) { dante_wr16(m.at(dante_rd16(m.c.payload) + 6), 0x7FFC); }, {"1:One"}},
        {"second entry too short",
         [](Message &m) { dante_wr16(m.at(dante_rd16(m.at(dante_rd16(m.c.payload) + 6))), 12); },
         {"1:One"}},
        {"second name without terminator",
         [](Message &m) {
             // Point the name at the last 4 bytes of the message and fill them.
             const uint16_t len = dante_rd16(m.c.message);
             // Two hops: the payload word leads to the list, and the word at list + 6 to the
             // second entry.
             uint8_t *entry = m.at(dante_rd16(m.at(dante_rd16(m.c.payload) + 6)));
             dante_wr16(entry + 12, static_cast<uint16_t>(len - 4));
             std::memset(m.at(len - 4), 'x', 4);
         },
         {"1:One"}},
    };
    for (const auto &c : cases) {
        Message msg = channelList(true, {{1, "One"}, {2, "Two"}, {3, "Three"}});
        c.edit(msg);
        EXPECT_EQ(readNames(msg.read(), true), c.names) << c.what;
    }
}

TEST(DanteRecords, NetworkStatusSkipsArraysOutsideTheMessage) {
    auto build = [](bool corrupt) {
        Message msg(0x1100, 20);
        uint8_t *p = msg.c.payload;
        dante_wr16(p + 4, 3); // three interfaces reported, two used
        dante_wr16(p + 6, 20);
        // Room for three entries of 20 bytes; the loop fills two and the third stays zero.
        uint8_t *ifs = dante_pktAllocZero(&msg.c, p + 8, 60);
        for (int i = 0; i < 2; ++i) {
            dante_wr16(ifs + 20 * i, 1);
            dante_wr16(ifs + 20 * i + 2, 4);
            dante_wr16(ifs + 20 * i + 14, 1);
            // Count, entry size and offset of the nested address array stand at 14, 16 and 18 of
            // the interface entry.
            dante_wr16(ifs + 20 * i + 16, 16);
            uint8_t *a = dante_pktAllocZero(&msg.c, ifs + 20 * i + 18, 16);
            dante_wr32(a + 4, 0x0A000001u + i);
        }
        dante_wr16(p + 10, 1);
        dante_wr16(p + 12, 8);
        uint8_t *dns = dante_pktAllocZero(&msg.c, p + 14, 8);
        dante_wr32(dns + 4, 0x08080808);
        dante_wr16(p + 16, 1);
        // The domain array holds offsets, not text: its first word leads to the string.
        uint8_t *list = dante_pktAllocZero(&msg.c, p + 18, 4);
        dante_pktAddString(&msg.c, list, "example.org");
        if (corrupt) {
            dante_wr16(ifs + 20 + 18, 0xFFF0);               // second address array outside
            dante_wr16(p + 14, dante_rd16(p + 14) + 2);      // DNS array not on 4 bytes
            dante_wr16(list, static_cast<uint16_t>(0x7FF0)); // domain name outside
        }
        return msg;
    };
    Message good = build(false);
    dante_networkStatus_t s{};
    dante_readNetworkStatus(good.read(), &s);
    EXPECT_EQ(s.interfaceCount, 3);
    EXPECT_EQ(s.interfaces[0].addressMode, 4);
    EXPECT_EQ(s.interfaces[0].addresses[0].ip, 0x0A000001u);
    EXPECT_EQ(s.interfaces[1].addresses[0].ip, 0x0A000002u);
    EXPECT_EQ(s.dns[0], 0x08080808u);
    EXPECT_STREQ(s.domains[0], "example.org");

    Message bad = build(true);
    // Reads into the struct the good message has filled, so the zero address and empty domain
    // below also show that old values do not survive. Interface 1 keeps its link state though its
    // address array is refused.
    dante_readNetworkStatus(bad.read(), &s);
    EXPECT_EQ(s.interfaces[0].addresses[0].ip, 0x0A000001u);
    EXPECT_EQ(s.interfaces[1].linkState, 1);
    EXPECT_EQ(s.interfaces[1].addresses[0].ip, 0u);
    EXPECT_EQ(s.dns[0], 0u);
    EXPECT_STREQ(s.domains[0], "");
}

TEST(DanteRecords, IdentityNamesStayWithinTheirLimits) {
    Message msg(0x1006, 20);
    const uint8_t id[8] = {0, 0x1d, 0xc1, 0xff, 0xfe, 1, 2, 3};
    std::memcpy(msg.c.payload + 4, id, 8);
    // Both names are longer than their fields: 40 characters are cut to 31 and 140 to 127, leaving
    // room for the terminator.
    const std::string friendly(140, 'f');
    dante_pktAddString(&msg.c, msg.c.payload + 12, std::string(40, 'n').c_str());
    dante_pktAddString(&msg.c, msg.c.payload + 14, friendly.c_str());
    dante_identity_t r{};
    dante_readIdentity(msg.read(), &r);
    EXPECT_STREQ(r.deviceIdText, "001dc1fffe010203");
    EXPECT_EQ(std::string(r.name), std::string(31, 'n'));
    EXPECT_EQ(std::string(r.friendlyName), std::string(127, 'f'));
}

} // namespace

namespace {

// The fuzz seeds are written by a separate encoder (a short script that
// follows the link's layout); reading one back checks the frame, COBS and
// packet code against it.
TEST(DanteRecords, AFrameFromAnIndependentEncoderIsRead) {
    const char *source = std::getenv("ORVEX_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    std::ifstream in(std::string(source) + "/firmware/modules/dante/tests/seeds/rx-list-frame.bin", std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The loop feeds four bytes at a time without a shorter last step, so a length that is no
    // multiple of four would make it read past the end.
    ASSERT_EQ(bytes.size() % 4, 0u);
    dante_assembler_t a{};
    uint8_t raw[DANTE_MAX_RAW];
    std::vector<std::string> names;
    for (size_t i = 0; i < bytes.size(); i += 4) {
        if (dante_asmFeed(&a, bytes.data() + i, 4) != DANTE_ASM_COMPLETE)
            continue;
        dante_packetView_t packet{};
        ASSERT_EQ(dante_asmDecode(&a, raw, &packet), DANTE_FRAME_PACKET);
        dante_messageView_t m{};
        ASSERT_EQ(dante_pktReadHeader(&packet, &m, 0), DANTE_OK);
        EXPECT_EQ(m.opcode, 0x1303);
        names = readNames(&m, true);
    }
    // Also catches a seed that cannot be opened: it gives 0 bytes, passes the size check, and
    // leaves the list empty here. The same happens if no frame completes.
    EXPECT_EQ(names, std::vector<std::string>{"1:Stage"});
}

} // namespace

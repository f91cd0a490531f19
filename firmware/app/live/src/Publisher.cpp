// "Handle properties": the DSP's level words become VU_VALUE properties, and
// every meter stream whose interval has elapsed goes to its IPC subscribers
// and, while a multicast subscriber renews, as one datagram to its group.
//
// The stream messages and the subscribers' return paths are copied under the
// settings mutex; the sends happen after it is released, in the same order,
// so a slow hub never holds up the requests waiting for the mutex.
#include "app/app_context.hpp"
#include "app/meters.hpp"
#include "app/settings_state.hpp"
#include "ipc/Message.hpp"
#include "properties/Accessors.hpp"
#include "properties/SendData.hpp"
#include "properties/set/SetPath.hpp"
#include "sharc/Mcdata.hpp"
#include "utilities/ThreadUtils.hpp"

#include <command/cmd_helpers.hpp>
#include <log/Log.hpp>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// Null until a sender is installed, and sendPlan then skips the IPC sends. It is atomic because it
// can be replaced while the publisher thread is running.
std::atomic<prop_ipcSend_t> g_ipcSend{nullptr};

// Opens a socket for each datagram, so no state is kept between calls. Group and port come in host
// byte order: 0xEFC80119 is sent to 239.200.1.25.
uint32_t udpSend(uint32_t group, uint16_t port, const uint8_t *data, size_t length) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) {
        log_error("Create udp socket");
        return 1024;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(group);
    uint32_t result = 0;
    if (::sendto(fd, data, length, 0, reinterpret_cast<const sockaddr *>(&to), sizeof to) < 0) {
        log_error("errno: [%d] %s", errno, std::strerror(errno));
        // The error is kept rather than returned at once, so that the socket is closed on both
        // paths.
        result = 1024;
    }
    ::close(fd);
    return result;
}
std::atomic<prop_datagramSend_t> g_datagramSend{udpSend};

// Writes the lowest byte first whatever the processor's byte order: 0x00010000 becomes 00 00 01
// 00.
void putLe32(uint8_t *at, uint32_t v) {
    at[0] = uint8_t(v);
    at[1] = uint8_t(v >> 8);
    at[2] = uint8_t(v >> 16);
    at[3] = uint8_t(v >> 24);
}

// What one stream sends once the mutex is released.
struct StreamPlan {
    // Stays false for a stream that is skipped or not yet due, and sendPlan then ignores the other
    // fields.
    bool due = false;
    cmd_msg_t msg{};
    // The first ipcCount entries of paths are filled without gaps, whichever slots they came from.
    unsigned ipcCount = 0;
    uint8_t paths[PROP_METER_IPC_SLOTS][PROP_METER_RETURN_PATH]{};
    // 0 means there is no datagram, either for want of a multicast subscriber or because it could
    // not be built.
    size_t datagramLength = 0;
    uint32_t group = 0;
    // The 4 extra bytes hold the word that prop_buildSubscriberDatagram puts before the message.
    uint8_t datagram[4 + eCmd_msgMax]{};
};
struct Plan {
    StreamPlan streams[PROP_METER_STREAMS];
    // One header serves all sends; only its return path changes from one subscriber to the next.
    ipc_msg_t header{};
};

// May be null, in which case streamPass sends type 0 and index 0 as the source.
const prop_cmdAddress_t *ownAddress() {
    void *p = nullptr;
    if (properties_getStructByCode(eCmd_code_ADDRESS, 0, &properties_settingsStore, &p) != 0)
        return nullptr;
    return static_cast<const prop_cmdAddress_t *>(p);
}

// An index beyond its table reads as level 0 instead of reaching past the DSP's level words.
int32_t levelWord(const sharc::Window &w, prop_levelSource_e source, unsigned index) {
    switch (source) {
    case eLevel_input:
        return index < sharc::kLevelChannels ? w.loadSigned(sharc::inputLevelOffset(index)) : 0;
    case eLevel_zone:
        return index < sharc::kZoneCount ? w.loadSigned(sharc::zoneFieldOffset(index, sharc::zone::kLevel)) : 0;
    case eLevel_output:
        return index < sharc::kLevelChannels ? w.loadSigned(sharc::outputLevelOffset(index)) : 0;
    }
    return 0;
}

// Levels to VU_VALUE, in table order. Runs under the settings mutex.
uint32_t meterPass(cmd_sendData_t *sd) {
    const sharc::Window &w = MCDATA_window();
    // Without a window the old VU values stay, and the count of 0 shows that no pass took place.
    if (!w.valid())
        return 0;
    prop_initSendData(sd);
    sd->updData.cfg.applyAlways = 1;
    cmd_msgBegin(sd, &properties_settingsStore);
    uint32_t sets = 0;
    for (unsigned f = 0; f < prop_meterFeedCount; ++f) {
        const prop_meterFeed_t &feed = prop_meterFeeds[f];
        for (unsigned i = 0; i < feed.count; ++i) {
            // The channel counts from 0 within the feed while the level word counts from
            // firstLevel. With a firstLevel of 80, channel 1 reads word 81.
            const prop_address_t a = uint32_t(feed.group) << 24 | uint32_t(eCmd_memberType_VU) << 16 | i;
            int8_t vu = prop_levelToVu(levelWord(w, feed.source, feed.firstLevel + i));
            (void)cmd_setVuValue(a, &vu, &properties_settingsStore, eCmd_accessLevel_internal, sd, 1);
            // Counts the values handed over, whatever the setter answered.
            ++sets;
        }
    }
    properties_sendDataEnd(sd);
    return sets;
}

// Expiry and the messages of the due streams. Runs under the settings mutex.
void streamPass(Plan &plan) {
    // Times are cut to 32 bits and compared by unsigned difference, which survives the wrap: 0x10
    // minus 0xFFFFFFF0 is 0x20, so 32 ms.
    const uint32_t now = uint32_t(thrd_getMonotonicMs());
    const prop_cmdAddress_t *own = ownAddress();
    const bool running = App_Hdlr.app_running;
    for (unsigned s = 0; s < PROP_METER_STREAMS; ++s) {
        prop_meterStream_t &stream = prop_meterStreams[s];
        StreamPlan &out = plan.streams[s];
        // Only streams 0 to 3 have subscription settings; any other address is passed over.
        if ((stream.streamAddress & 0xFFFFu) > 3 || (stream.streamAddress >> 24) != 0)
            continue;
        void *p = nullptr;
        if (properties_getStructByCode(eCmd_code_SUBSCRIPTION_SETTINGS, stream.streamAddress & 0xFFFFu,
                                       &properties_settingsStore, &p) != 0)
            continue;
        const auto *settings = static_cast<const prop_subscriptionSettings_t *>(p);
        const uint32_t interval = uint32_t(settings->interval);
        // The keep-alive is in seconds. The product is formed in 64 bits, because 5000000 s is
        // 5000000000 ms and would not fit in 32.
        const uint64_t keepAlive = uint64_t(uint32_t(settings->keepAlive)) * 1000u;
        if (now - stream.lastSend < interval)
            continue;
        // Set to the time of this pass rather than advanced by the interval, so sends fall on
        // passes: an interval of 500 ms with a pass every 200 ms gives 600 ms. It moves even when
        // nobody is subscribed.
        stream.lastSend = now;
        out.due = true;
        prop_buildStreamMessage(stream, own != nullptr ? own->deviceType : 0, own != nullptr ? own->index : 0,
                                &out.msg);
        // Expiry is checked when the stream is due and before the subscribers are collected, so an
        // expired one gets nothing more. Reaching the keep-alive exactly already counts as
        // expired.
        for (prop_meterSlot_t &slot : stream.slots)
            if (slot.active && uint64_t(now - slot.lastRefresh) >= keepAlive)
                slot = {};
        // IPC subscribers are served only while the application runs; the multicast slot below has
        // no such condition.
        for (unsigned i = 0; i < PROP_METER_IPC_SLOTS; ++i)
            if (stream.slots[i].active && running)
                std::memcpy(out.paths[out.ipcCount++], prop_meterReturnPaths[s][i], PROP_METER_RETURN_PATH);
        if (stream.slots[PROP_METER_MULTICAST_SLOT].active) {
            out.group = settings->destinationIp;
            out.datagramLength = prop_buildSubscriberDatagram(out.msg, out.datagram, sizeof out.datagram);
        }
    }
}

void sendPlan(Plan &plan, prop_publishStats_t *stats) {
    // The header template: bytes 8-15 the destination words 0 and 0x00010000,
    // bytes 64-127 the subscriber's return path, the rest 0.
    ipc_msg_t &header = plan.header;
    uint8_t *raw = reinterpret_cast<uint8_t *>(&header);
    std::memset(raw, 0, IPC_HEADER_SIZE);
    putLe32(raw + 8, 0);
    putLe32(raw + 12, 0x00010000u);
    // Both senders are read once, so a whole plan goes out through the same pair even if one is
    // replaced meanwhile.
    const prop_ipcSend_t ipcSend = g_ipcSend.load();
    const prop_datagramSend_t datagramSend = g_datagramSend.load();
    for (StreamPlan &s : plan.streams) {
        if (!s.due)
            continue;
        for (unsigned i = 0; i < s.ipcCount; ++i) {
            if (ipcSend == nullptr)
                break;
            // Overwrites the previous subscriber's path, so a sender that wants to keep the header
            // has to copy it.
            std::memcpy(header.context, s.paths[i], PROP_METER_RETURN_PATH);
            (void)ipcSend(&s.msg, &header);
            if (stats != nullptr)
                ++stats->ipcSends;
        }
        if (s.datagramLength != 0) {
            (void)datagramSend(s.group, PROP_METER_PORT, s.datagram, s.datagramLength);
            if (stats != nullptr)
                ++stats->datagrams;
        }
    }
}

} // namespace

// Null turns the IPC sends off, unlike the datagram sender, where null brings back the UDP one.
void prop_setMeterIpcSender(prop_ipcSend_t send) {
    g_ipcSend = send;
}

void prop_setMeterDatagramSender(prop_datagramSend_t send) {
    g_datagramSend = send != nullptr ? send : udpSend;
}

// Goes straight to the UDP socket, past any sender installed with prop_setMeterDatagramSender.
uint32_t prop_sendMeterDatagram(uint32_t group, uint16_t port, const uint8_t *data, size_t length) {
    return udpSend(group, port, data, length);
}

void prop_buildStreamMessage(const prop_meterStream_t &stream, uint32_t ownType, uint16_t ownIndex, cmd_msg_t *msg) {
    // Clears the whole message, so fields that are not set below go out as 0.
    std::memset(static_cast<void *>(msg), 0, sizeof *msg);
    msg->dstType = 0;
    msg->dstIndex = 0;
    msg->srcType = ownType;
    msg->srcIndex = ownIndex;
    msg->accessLevel = 0;
    // The message kind occupies the top three of the 16 bits; a kind of 6 gives 0xC000.
    msg->flags = uint16_t(eCmd_msgKind_SET_UPD) << 13;
    cmd_record_t record{};
    record.address = stream.streamAddress;
    record.code = eCmd_code_SUBSCRIPTION_GROUP;
    // Limits the count to the array's size. With 0 cells in use the record carries an empty array.
    const uint16_t cells = stream.cellsInUse > PROP_METER_CELLS ? PROP_METER_CELLS : stream.cellsInUse;
    cmd_listAddI32Array(record.paramList, &record.paramListLen, 1, stream.cells, cells);
    cmd_msgAppendRecord(msg, &record, 0);
}

size_t prop_buildSubscriberDatagram(const cmd_msg_t &msg, uint8_t *buffer, size_t size) {
    // Avoids the unsigned wrap that size - 4 would give for a buffer shorter than 4 bytes; room is
    // then 0 and the check below refuses it.
    uint32_t room = size >= 4 ? uint32_t(size - 4) : 0;
    if (room < eCmd_msgOffset_max + msg.cmdListLen) {
        lib_assertFailed("*pBufLen >= (eCmd_msgOffset_max + pMsg->cmdListLen)", __FILE__, __LINE__);
        return 0;
    }
    putLe32(buffer, 2);
    if (cmd_msgSerialise(&msg, buffer + 4, &room) != 0)
        return 0;
    // room went in as the space available and comes back as the length written. A message of 40
    // bytes gives a datagram of 44.
    return 4 + room;
}

void prop_publishWork(prop_publishStats_t *stats) {
    auto plan = std::make_unique<Plan>();
    auto sendData = std::make_unique<cmd_sendData_t>();
    const auto t0 = std::chrono::steady_clock::now();
    uint32_t sets;
    {
        // The mutex is taken twice, so other requests can get in between the passes. The meter
        // pass goes first, so the messages built afterwards carry the fresh levels.
        SettingsLock lock;
        sets = meterPass(sendData.get());
    }
    const auto t1 = std::chrono::steady_clock::now();
    {
        SettingsLock lock;
        streamPass(*plan);
    }
    const auto t2 = std::chrono::steady_clock::now();
    if (stats != nullptr) {
        stats->vuSets += sets;
        // Measured from before each lock is taken, so the time spent waiting for the mutex is
        // included.
        stats->lockedNs +=
            uint64_t(std::chrono::nanoseconds(t1 - t0).count() + std::chrono::nanoseconds(t2 - t1).count());
    }
    sendPlan(*plan, stats);
}

void *prop_publishThread(Thread *thread) {
    log_info("Thread %s start", thread->name);
    thread->stopRequest = 0;
    // Flips on each round, so work is done every second round, about every 200 ms, while a stop
    // request is noticed after about 100 ms. The first round does no work.
    bool work = false;
    while (thread->stopRequest == 0) {
        thread->running = 1;
        if (work) {
            thrd_lockRobustMutex(&thread->mutex);
            pthread_cleanup_push(thrd_cleanupPublisher, thread);
            prop_publishWork();
            pthread_cleanup_pop(1);
        }
        work = !work;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    thread->running = 0;
    return nullptr;
}

namespace {
Thread g_publisher;
}

// Returns what Thread::start returns. The name is set first because the thread logs it when it
// begins.
int prop_startPublisher() {
    thrd_setName(&g_publisher, "Handle properties");
    return Thread::start(g_publisher, prop_publishThread, nullptr);
}

void prop_stopPublisher() {
    Thread::stop(g_publisher);
}

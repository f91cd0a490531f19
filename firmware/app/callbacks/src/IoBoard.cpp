// The application's I/O-board channels and the publication of their inputs.
#include "app/io_board.hpp"

#include "app/settings_state.hpp"
#include "daibrd/flexgpio.hpp"
#include "properties/AccessLevel.hpp"
#include "properties/SendData.hpp"
#include "properties/set/SetPath.hpp"

#include <atomic>
#include <memory>
#include <optional>

// Publishes the levels of the I/O board's inputs as GPI values and holds the board object the
// application currently uses. app_makeIoBoard builds a board with the publisher attached, and
// app_ioBoard hands out the current one through an atomic pointer. The asserts matter because
// publishInputs puts the layout's group number into a property address without translating it.
static_assert(daibrd::kGroupGpio == eCmd_channelType_GPIO);
static_assert(daibrd::kGroupGpi == eCmd_channelType_GPI);
static_assert(daibrd::kGroupGpo == eCmd_channelType_GPO);

namespace {

GpiPublisher g_publisher;
std::unique_ptr<daibrd::FlexGpio> g_flexGpio;
// Does not own the board: app_useIoBoard may set one that g_flexGpio does not hold, and its owner
// must keep it alive.
std::atomic<daibrd::IoBoard *> g_board{nullptr};

} // namespace

uint32_t GpiPublisher::publishInputs(const daibrd::IoBoardLayout &layout, uint32_t word, uint32_t channels, bool lock) {
    uint32_t result = 0;
    prop_settings_t *store = &properties_settingsStore;
    auto owned = std::make_unique<cmd_sendData_t>(); // several KiB: not on the thread's stack
    cmd_sendData_t *sendData = prop_initSendData(owned.get());
    for (uint8_t i = 0; i < layout.channels && i < 32; ++i) {
        const uint32_t bit = 1u << i;
        if ((channels & bit) == 0)
            continue;
        prop_gpiValue_t value{};
        value.state = (word & bit) ? 1 : 0;
        value.value = value.state ? 1000 : 0;
        const prop_address_t address = prop_addressMake(layout.inputGroup, eCmd_memberType_GPI, 0, i);
        // Declared inside the loop, so the lock is released after each channel's message has ended
        // and other threads can get in between channels.
        std::optional<SettingsLock> held;
        if (lock)
            held.emplace();
        cmd_msgBegin(sendData, store);
        if (properties_getAccessLevel(eCmd_code_GPI_VALUE, address) <= eCmd_accessLevel_internal) {
            cmd_record_t record{};
            record.address = address;
            record.code = eCmd_code_GPI_VALUE;
            result |= properties_setGpiValue(&value, store, &record, sendData, 0);
        } else {
            // A refused channel adds 128 to the result and the loop goes on with the next one.
            result |= 128;
        }
        properties_sendDataEnd(sendData);
    }
    return result;
}

daibrd::IoBoard *app_ioBoard() {
    return g_board.load();
}

daibrd::IoBoard &app_makeIoBoard(DAIBRD_Handler_t &handler) {
    // Cleared first because the next assignment destroys the previous board, which app_ioBoard
    // must not hand out meanwhile.
    g_board = nullptr;
    g_flexGpio = std::make_unique<daibrd::FlexGpio>(daibrd::ioBoardLayout(handler.hwBrdVersion.boardType), g_publisher);
    handler.gpio = g_flexGpio.get();
    g_board = g_flexGpio.get();
    return *g_flexGpio;
}

void app_useIoBoard(daibrd::IoBoard *board) {
    g_board = board;
}

// The shared SPI bus under the production policy: one speed for every chip,
// the device's bus and frames otherwise.
#include "prodlayers/board.hpp"

#include "audioports/mcp23xx.hpp"
#include "bsp/bsp_spi.hpp"
#include "converters/converters.hpp"
#include "daibrd/dai_cmd.hpp"

// Gives all five chip drivers the same SPI speed and opens the shared bus for them. Every chip's
// init call ends in openBus, which applies the speeds first and then returns the result of
// BSPSPI_Init, so it does not matter which chip is started first.
void prod_applyBusPolicy() {
    DAIBRD_setSpiSpeed(PROD_BUS_SPEED);
    PCM512X_setSpiSpeed(PROD_BUS_SPEED);
    TLV320ADCX140_setSpiSpeed(PROD_BUS_SPEED);
    NJW1195A_setSpiSpeed(PROD_BUS_SPEED);
    MCP23XX_setSpiSpeed(PROD_BUS_SPEED);
}

namespace {
int openBus() {
    prod_applyBusPolicy();
    return BSPSPI_Init();
}
} // namespace

int BSPSPI_MCP23SXX_Init() {
    return openBus();
}
int BSPSPI_TLV320ADCX140_Init() {
    return openBus();
}
int BSPSPI_PCM512X_Init() {
    return openBus();
}
int BSPSPI_NJW1195_Init() {
    return openBus();
}
int BSPSPI_DAIBRD_Init() {
    return openBus();
}

// The unnamed board number is dropped. With four arguments the inner call picks the other
// overload, not this function again.
int BSPSPI_DAIBRD_Transmit(uint8_t, uint8_t command, uint8_t second, const void *data, uint32_t length) {
    return BSPSPI_DAIBRD_Transmit(command, second, data, length);
}

int BSPSPI_DAIBRD_Receive(uint8_t, uint8_t command, uint8_t second, void *rx, uint32_t length) {
    return BSPSPI_DAIBRD_Receive(command, second, rx, length);
}

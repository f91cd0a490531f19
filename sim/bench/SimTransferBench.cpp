// What one simulated transfer costs beside the socket it travels on:
//   SocketRoundTrip: a request and an answer of the same size between this
//     process and a child that echoes them, over a Unix SOCK_SEQPACKET pair:
//     the floor of every simulated ioctl.
//   GpioWrite, SpiMessage/<transfers>, I2cTransaction/<messages>: one ioctl
//     through the device-I/O layer to vorn-sim. requests_per_op counts the
//     messages and transactions the simulator saw: one per ioctl, whatever
//     the number of transfers in it.
//   LineRead: a GPIO value read, served from the simulator's line page.
#include "devio/DeviceIo.hpp"
#include "simtest/SimProcess.hpp"
#include "utilities/testing/BenchMain.hpp"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <linux/gpio.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <linux/spi/spidev.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

simtest::SimProcess &sim() {
    static simtest::SimProcess process({"--without", "converters"}); // a bare board bus
    return process;
}

// The count after "<verb> stats" answers "ok <name> <count> ...".
double simCount(const char *request) {
    const std::string answer = sim().value(request);
    const auto space = answer.find(' ');
    return space == std::string::npos ? -1 : std::stod(answer.substr(space + 1));
}

void SocketRoundTrip(benchmark::State &state) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
        state.SkipWithError("socketpair");
        return;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pair[0]);
        std::vector<char> buffer(72 * 1024);
        for (ssize_t n; (n = ::recv(pair[1], buffer.data(), buffer.size(), 0)) > 0;)
            if (::send(pair[1], buffer.data(), size_t(n), MSG_NOSIGNAL) != n)
                break;
        ::_exit(0);
    }
    ::close(pair[1]);
    // The size of a GPIO write: the request head and a gpiohandle_data.
    std::array<char, 24 + sizeof(gpiohandle_data)> packet{};
    for (auto _ : state) {
        ::send(pair[0], packet.data(), packet.size(), 0);
        ::recv(pair[0], packet.data(), packet.size(), 0);
    }
    ::close(pair[0]);
    ::waitpid(child, nullptr, 0);
}
BENCHMARK(SocketRoundTrip)->UseRealTime();

void GpioWrite(benchmark::State &state) {
    int chip = sim().ready() ? devio::devOpen("/dev/gpiochip5", O_RDWR) : -1;
    gpiohandle_request request{};
    request.lines = 1;
    request.lineoffsets[0] = 5;
    request.flags = GPIOHANDLE_REQUEST_OUTPUT;
    if (chip < 0 || devio::devIoctl(chip, GPIO_GET_LINEHANDLE_IOCTL, &request) != 0) {
        state.SkipWithError("vorn-sim not available");
        return;
    }
    gpiohandle_data data{};
    int failed = 0;
    for (auto _ : state) {
        data.values[0] ^= 1;
        failed |= devio::devIoctl(request.fd, GPIOHANDLE_SET_LINE_VALUES_IOCTL, &data);
    }
    if (failed != 0)
        state.SkipWithError("write failed");
    devio::devClose(request.fd);
    devio::devClose(chip);
}
BENCHMARK(GpioWrite)->UseRealTime();

void LineRead(benchmark::State &state) {
    int chip = sim().ready() ? devio::devOpen("/dev/gpiochip1", O_RDWR) : -1;
    gpiohandle_request request{};
    request.lines = 1;
    request.lineoffsets[0] = 13;
    request.flags = GPIOHANDLE_REQUEST_INPUT;
    if (chip < 0 || devio::devIoctl(chip, GPIO_GET_LINEHANDLE_IOCTL, &request) != 0) {
        state.SkipWithError("vorn-sim not available");
        return;
    }
    gpiohandle_data data{};
    int failed = 0;
    for (auto _ : state) {
        failed |= devio::devIoctl(request.fd, GPIOHANDLE_GET_LINE_VALUES_IOCTL, &data);
        benchmark::DoNotOptimize(data);
    }
    if (failed != 0)
        state.SkipWithError("read failed");
    devio::devClose(request.fd);
    devio::devClose(chip);
}
BENCHMARK(LineRead)->UseRealTime();

// Drives a line as an output through its own chip connection (kept open).
bool driveLine(int chip, int line, int value) {
    const int fd = devio::devOpen(("/dev/gpiochip" + std::to_string(chip)).c_str(), O_RDWR);
    gpiohandle_request request{};
    request.lines = 1;
    request.lineoffsets[0] = static_cast<uint32_t>(line);
    request.flags = GPIOHANDLE_REQUEST_OUTPUT;
    request.default_values[0] = static_cast<uint8_t>(value);
    return fd >= 0 && devio::devIoctl(fd, GPIO_GET_LINEHANDLE_IOCTL, &request) == 0;
}

// SPI_IOC_MESSAGE(n) of n transfers of 4 bytes each on the board bus, with
// the multiplexer on its idle value 7 (no chip answers).
template <size_t N> void SpiMessage(benchmark::State &state) {
    const bool idle =
        sim().ready() && driveLine(2, 7, 1) && driveLine(3, 1, 1) && driveLine(2, 0, 1) && driveLine(4, 1, 0);
    int fd = idle ? devio::devOpen("/dev/spidev0.66", O_RDWR) : -1;
    if (fd < 0) {
        state.SkipWithError("vorn-sim not available");
        return;
    }
    std::array<std::array<uint8_t, 4>, N> tx{}, rx{};
    std::array<spi_ioc_transfer, N> transfers{};
    for (size_t i = 0; i < N; ++i) {
        transfers[i].tx_buf = reinterpret_cast<uintptr_t>(tx[i].data());
        transfers[i].rx_buf = reinterpret_cast<uintptr_t>(rx[i].data());
        transfers[i].len = 4;
        transfers[i].speed_hz = 1000000;
        transfers[i].bits_per_word = 8;
    }
    const double before = simCount("spi stats");
    for (auto _ : state)
        if (devio::devIoctl(fd, SPI_IOC_MESSAGE(N), transfers.data()) < 0)
            state.SkipWithError("transfer failed");
    state.counters["requests_per_op"] = (simCount("spi stats") - before) / double(state.iterations());
    devio::devClose(fd);
}
BENCHMARK_TEMPLATE(SpiMessage, 1)->UseRealTime();
BENCHMARK_TEMPLATE(SpiMessage, 2)->UseRealTime();
BENCHMARK_TEMPLATE(SpiMessage, 8)->UseRealTime();

// I2C_RDWR of one register read of the board MCU: a write of 4 bytes and a
// read of 4 (two messages).
void I2cTransaction(benchmark::State &state) {
    int fd = sim().ready() ? devio::devOpen("/dev/i2c-1", O_RDWR) : -1;
    if (fd < 0) {
        state.SkipWithError("vorn-sim not available");
        return;
    }
    const size_t count = size_t(state.range(0));
    uint8_t out[4] = {10, 0, 0, 0};
    std::vector<std::array<uint8_t, 4>> in(count);
    std::vector<i2c_msg> msgs(count);
    msgs[0] = {0x62, 0, 4, out};
    for (size_t i = 1; i < count; ++i)
        msgs[i] = {0x62, I2C_M_RD, 4, in[i].data()};
    i2c_rdwr_ioctl_data data{msgs.data(), static_cast<uint32_t>(count)};
    const double before = simCount("i2c stats");
    for (auto _ : state)
        if (devio::devIoctl(fd, I2C_RDWR, &data) < 0)
            state.SkipWithError("transaction failed");
    state.counters["requests_per_op"] = (simCount("i2c stats") - before) / double(state.iterations());
    devio::devClose(fd);
}
BENCHMARK(I2cTransaction)->Arg(2)->UseRealTime();

} // namespace

ORVEX_BENCHMARK_MAIN();

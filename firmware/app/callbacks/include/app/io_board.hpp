#pragma once
// The I/O board's GPIO channels as the application owns them: made from the
// board type the audio start-up read, with the application's publisher of
// input levels, and attached to the I/O-board handler so that the board's
// event thread scans through them. The property callbacks drive the board
// through app_ioBoard().
#include "daibrd/IoBoard.hpp"
#include "daibrd/dai_cmd.hpp"

// Publishes input levels as GPI_VALUE (3001) of the layout's input group,
// member 150, one announced message per channel: state 0 or 1, level 0 or
// 1000; 128 where the access level refuses it.
class GpiPublisher final : public daibrd::InputSink {
public:
    uint32_t publishInputs(const daibrd::IoBoardLayout &layout, uint32_t word, uint32_t channels, bool lock) override;
};

// The channels the callbacks drive; null until they are made.
daibrd::IoBoard *app_ioBoard();

// Makes the channels of the board whose handler the audio start-up filled
// (its board type picks the layout) and attaches them to the handler. Earlier
// channels are dropped: call it before any thread uses them.
daibrd::IoBoard &app_makeIoBoard(DAIBRD_Handler_t &handler);

// Tests: the channels to drive instead (null: none); the caller keeps them.
void app_useIoBoard(daibrd::IoBoard *board);

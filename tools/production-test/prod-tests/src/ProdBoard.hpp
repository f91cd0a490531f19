#pragma once
// What the program's spine needs of the boards: the bring-up before the
// menu and the I/O-board feed. The program gives the menu the board-layer
// implementation; tests give it a recording fake.

class ProdBoard {
public:
    virtual ~ProdBoard() = default;
    // Direct GPIO access, the board lines, the audio bring-up (monitor MCU),
    // the device state 5 and the front panel. False when the audio
    // bring-up failed (the program then ends with status 1).
    virtual bool bringUp() = 0;
    // Switches the I/O board's 24 V feed off (DAIBRD_power_disable).
    virtual void ioPowerOff() = 0;
};

// The groups of tests behind the menu entries. Each returns whether every
// test of it passed.
class ProdTestSuite {
public:
    virtual ~ProdTestSuite() = default;
    virtual void boardInfo() = 0;      // [a]
    virtual bool mpuGroup() = 0;       // [b]
    virtual bool ioGroup() = 0;        // [c]
    virtual bool frontGroup() = 0;     // [d]
    virtual bool assembledGroup() = 0; // [e]
    virtual bool programSerial() = 0;  // [f], once [e] has passed
};

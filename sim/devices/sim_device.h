#pragma once

// The shape of a device model: a part of the board outside the
// microcontroller (the SD card, the co-processor, and the OLED, charger and
// LED chain to come).
//
// A device model is a class built from its configuration and the wires it
// hangs on (a serial link, a pin, an I2C or SPI bus). It implements the wire
// interface of each (SimSerialEnd, SimI2cTarget, SimSpiDevice, a pin's
// listener), puts itself on them in its constructor and takes itself off in
// its destructor. Everything it knows is in the instance, so a board can have
// two of a kind. The board owns it from the attach of its table row to the
// detach (sim/board); events it has pending are cancelled when it goes.

class SimDevice {
public:
    virtual ~SimDevice() = default;
    // The model's name, for messages and the board's summary.
    virtual const char* name() const = 0;
};

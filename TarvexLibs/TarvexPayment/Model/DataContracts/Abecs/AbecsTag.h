#pragma once

#include <QtGlobal>

namespace tarvex {

// Tag numbers of the ABECS TLV items. Tag 0 is kept by the TLV codec for the status of a
// reply and never travels as an item. Only the four tags below have names in this system;
// every other tag is written as its number, AbecsTag(0x8052).
enum AbecsTag : quint16 {
    SPE_MTHDPIN = 0x0002,
    SPE_KEYIDX = 0x0009,
    SPE_WKENC = 0x000A,
    SPE_ACQREF = 0x0010,
};

} // namespace tarvex

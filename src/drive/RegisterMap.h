#pragma once

#include "Registers.h"

#include <QString>
#include <QtGlobal>

#include <span>

// What each holding register means, as the program shows it: its entry of
// the register map (Registers.h) looked up by a request, its caption, and the
// one text of a value.
namespace drivelink::reg {

std::span<const RegisterInfo> registerMap();

// The entry of a register of its own (not a block), as written; null for a
// number the map does not describe alone.
const RegisterInfo* entry(quint16 reg);

// Plain decimal text of a typed limit: 8.2, 0.1, 6000.
QString limitText(double limit);

// The entry a request with this function code means at reg, or null. A
// register of its own comes before a block that spans it (31 is PeakCurrent,
// though it lies in the step-response buffer), a smaller block before a
// larger one. Register 16 is the error
// records when read and the clear command when written; 22, 24 and 25 lie in
// the records when read and are test parameters when written.
const RegisterInfo* registerInfo(quint16 reg, quint8 function);

// The caption of a register of its own (see RegisterInfo::caption); empty
// for a register no caption names.
QString caption(quint16 reg);

// The one text of a register value, wherever a value is shown (the windows'
// comparison, the configuration file, the monitor, the report, the tool):
// 3072 in PeakCurrent is "3.00 A", 500 in Filter Time "0.5 ms", 5 in register
// 255 "CW/CCW, rising edge, direction high". Empty for a plain integer, flag
// or command: the number says it all.
QString valueText(const RegisterInfo& info, quint16 raw);
// The same for a register as a read names it; empty for an unknown register.
QString valueText(quint16 reg, quint16 raw);
// The number with its text beside it: "3072 (3.00 A)", "500 (0.5 ms)"; the
// text alone where it starts with the number ("2000 ms"), the number alone
// where there is no text ("16").
QString numberWithText(quint16 reg, quint16 raw, quint8 function = kReadHolding);

} // namespace drivelink::reg
